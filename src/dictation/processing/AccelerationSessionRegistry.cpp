/*
 * Owns sessions by id and, on removal, passes ownership from the map to the event loop while a
 * QPointer tracks whether the deletion has happened.
 */
#include "dictation/processing/AccelerationSessionRegistry.h"

#include "segmentation/AccelerationSession.h"

namespace talvenor {

AccelerationSessionRegistry::AccelerationSessionRegistry() = default;
AccelerationSessionRegistry::~AccelerationSessionRegistry()
{
    // A session the event loop already deleted reads as null, and deleting null does nothing, so
    // none is freed twice.
    for (const QPointer<AccelerationSession> &session : m_removed)
        delete session.data();
}

AccelerationSession &AccelerationSessionRegistry::add(std::unique_ptr<AccelerationSession> session)
{
    const QUuid id = session->id();
    auto &slot = m_sessions[id];
    slot = std::move(session);
    return *slot;
}

AccelerationSession *AccelerationSessionRegistry::find(const QUuid &id) const
{
    const auto found = m_sessions.find(id);
    return found == m_sessions.end() ? nullptr : found->second.get();
}

void AccelerationSessionRegistry::remove(const QUuid &id)
{
    const auto found = m_sessions.find(id);
    if (found == m_sessions.end())
        return;
    std::erase_if(m_removed, [](const QPointer<AccelerationSession> &session) { return session.isNull(); });
    // Released before the erase, which would otherwise destroy the session immediately.
    AccelerationSession *session = found->second.release();
    m_sessions.erase(found);
    m_removed.emplace_back(session);
    session->deleteLater();
}

} // namespace talvenor
