/*
 * Remembers posted key events so that the tap can recognise them later and get their user data
 * back. Posting appends an entry and a match removes one, so two equal presses need two entries.
 * Expiry has no timer: it happens during those two calls. One mutex guards all the state,
 * including the user's held keys.
 */
#include "platform/SyntheticKeyEventRecord.h"

#include <algorithm>

namespace talvenor {

SyntheticKeyEventRecord::SyntheticKeyEventRecord(Clock &clock)
    : m_clock(clock)
{
}

SyntheticKeyEventRecord::WriteScope::WriteScope(SyntheticKeyEventRecord &record)
    : m_record(record)
{
    QMutexLocker locker(&m_record.m_mutex);
    ++m_record.m_writesInProgress;
}

SyntheticKeyEventRecord::WriteScope::~WriteScope()
{
    const MonotonicTime now = m_record.m_clock.monotonicNow();
    QMutexLocker locker(&m_record.m_mutex);
    --m_record.m_writesInProgress;
    // Restarts the lifetime of the entries still waiting, so the tap has the full two seconds
    // after the write to read them.
    m_record.m_lastWriteEnd = now;
}

void SyntheticKeyEventRecord::recordPosted(std::uint32_t nativeKeyCode, bool isPress, std::uint32_t userData)
{
    const MonotonicTime now = m_clock.monotonicNow();
    QMutexLocker locker(&m_mutex);
    dropExpired(now);
    if (m_writesInProgress == 0 && m_entries.size() >= kCapacity)
        m_entries.pop_front();
    m_entries.push_back({nativeKeyCode, isPress, userData, now});
}

std::uint32_t SyntheticKeyEventRecord::takeMatch(std::uint32_t nativeKeyCode, bool isPress)
{
    const MonotonicTime now = m_clock.monotonicNow();
    QMutexLocker locker(&m_mutex);
    dropExpired(now);
    const auto match = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &entry) {
        return entry.nativeKeyCode == nativeKeyCode && entry.isPress == isPress;
    });
    if (match == m_entries.end())
        return 0;
    const std::uint32_t userData = match->userData;
    m_entries.erase(match);
    return userData;
}

std::size_t SyntheticKeyEventRecord::pendingCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_entries.size();
}

void SyntheticKeyEventRecord::noteUserKey(std::uint32_t nativeKeyCode, bool isPress)
{
    // std::bitset::set throws for a position past its 256 bits.
    if (nativeKeyCode >= 256)
        return;
    QMutexLocker locker(&m_mutex);
    m_userHeldKeys.set(nativeKeyCode, isPress);
}

bool SyntheticKeyEventRecord::isHeldByUser(std::uint32_t nativeKeyCode) const
{
    if (nativeKeyCode >= 256)
        return false;
    QMutexLocker locker(&m_mutex);
    return m_userHeldKeys.test(nativeKeyCode);
}

// Call with m_mutex held. The scan starts at the oldest entry and stops at the first one still
// alive. An entry posted at 1000 ms in a write that ended at 5000 ms is dropped only after 7000
// ms.
void SyntheticKeyEventRecord::dropExpired(MonotonicTime now)
{
    if (m_writesInProgress > 0)
        return;
    // An entry of a write counts as posted when that write ended.
    while (!m_entries.empty() && now - std::max(m_entries.front().postedAt, m_lastWriteEnd) > kLifetime)
        m_entries.pop_front();
}

} // namespace talvenor
