#include "history/JournalRoom.h"

#include "history/HistoryLogging.h"
#include "platform/FileRoom.h"

#include <optional>

namespace talvenor {

JournalRoom::JournalRoom(qint64 stretchBytes)
    : m_stretchBytes(stretchBytes)
{
}

void JournalRoom::opened(const QFileDevice &file, qint64 writtenBytes)
{
    m_hasFile = true;
    m_heldUntil = writtenBytes;
    m_canHold = true;
    m_hasSaidWhyNot = false;
    holdFrom(file, writtenBytes);
}

void JournalRoom::wrote(const QFileDevice &file, qint64 writtenBytes)
{
    // Held again in large steps, not at every block: one call about every half stretch.
    if (m_heldUntil - writtenBytes < m_stretchBytes / 2)
        holdFrom(file, writtenBytes);
}

void JournalRoom::holdFrom(const QFileDevice &file, qint64 writtenBytes)
{
    if (!m_canHold)
        return;
    const fileRoom::Reservation reservation = fileRoom::reserve(file, writtenBytes, m_stretchBytes);
    if (reservation.outcome == fileRoom::Outcome::reserved) {
        m_heldUntil = writtenBytes + m_stretchBytes;
        return;
    }
    // A full disk is asked again at the next block, since it may have room by then; any other
    // refusal stands for the whole file.
    m_canHold = reservation.outcome == fileRoom::Outcome::noRoom;
    if (!m_hasSaidWhyNot) {
        m_hasSaidWhyNot = true;
        qCInfo(lcHistory).noquote() << "[HistoryStore] Holding no room ahead of the recording while it is captured:"
                                    << reservation.detail;
    }
}

void JournalRoom::release(const QFileDevice &file)
{
    // Also after a reservation that failed: one that fails part-way may leave some room held.
    if (!m_hasFile)
        return;
    m_hasFile = false;
    if (const std::optional<QString> failure = fileRoom::releaseBeyondEnd(file))
        qCWarning(lcHistory).noquote() << "[HistoryStore] Could not give back the room held for the recording:"
                                       << *failure;
}

} // namespace talvenor
