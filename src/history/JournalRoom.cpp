#include "history/JournalRoom.h"

#include "history/HistoryLogging.h"
#include "platform/FileRoom.h"

#include <algorithm>
#include <optional>

namespace talvenor {

namespace {

// A short room is held again only for at least this much more (half a second of audio), so a
// nearly full disk is not asked at every block for a few bytes.
constexpr qint64 kLeastGrowthBytes = 16 * 1024;

} // namespace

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
    // Held again in large steps, not at every block: one call about every half stretch while the
    // disk has room to spare.
    if (m_heldUntil - writtenBytes < m_stretchBytes / 2)
        holdFrom(file, writtenBytes);
}

// Holding `length` from `writtenBytes` takes length − heldAhead more of the disk's free bytes,
// and what stays free must take a WAV of all the journal may then hold, and the row:
// free − (length − heldAhead) ≥ writtenBytes + length + row.
qint64 JournalRoom::reachFrom(const QFileDevice &file, qint64 writtenBytes, qint64 heldAhead) const
{
    const std::optional<qint64> freeBytes = fileRoom::freeBytes(file);
    if (!freeBytes)
        return m_stretchBytes; // the disk does not say: it is asked for the whole stretch
    const qint64 available = *freeBytes + heldAhead;
    return std::clamp((available - writtenBytes - kRowBytes) / 2, qint64(0), m_stretchBytes);
}

void JournalRoom::holdFrom(const QFileDevice &file, qint64 writtenBytes)
{
    if (!m_canHold)
        return;
    for (int attempt = 1;; ++attempt) {
        const qint64 heldAhead = std::max(qint64(0), m_heldUntil - writtenBytes);
        const qint64 length = reachFrom(file, writtenBytes, heldAhead);
        if (length - heldAhead < std::min(kLeastGrowthBytes, m_stretchBytes / 2)) {
            if (length < m_stretchBytes)
                sayOnce(QStringLiteral("[HistoryStore] Holding no room ahead of the recording while it is captured: "
                                       "the disk has no more to spare beside what the recording needs at its end"));
            return;
        }
        const fileRoom::Reservation reservation = fileRoom::reserve(file, writtenBytes, length);
        if (reservation.outcome == fileRoom::Outcome::reserved) {
            m_heldUntil = writtenBytes + length;
            if (length < m_stretchBytes)
                sayOnce(QStringLiteral("[HistoryStore] Holding less room ahead of the recording while it is captured: "
                                       "%1 of %2 bytes, so that what the recording needs at its end fits beside it")
                            .arg(length)
                            .arg(m_stretchBytes));
            return;
        }
        // A full disk is asked again later, since it may have room by then; any other refusal
        // stands for the whole file.
        m_canHold = reservation.outcome == fileRoom::Outcome::noRoom;
        const bool isGivenBack = giveBackAll(file, writtenBytes);
        if (!m_canHold || !isGivenBack || attempt == 2) {
            sayOnce(QStringLiteral("[HistoryStore] Holding no room ahead of the recording while it is captured: ")
                    + reservation.detail);
            return;
        }
    }
}

bool JournalRoom::giveBackAll(const QFileDevice &file, qint64 writtenBytes)
{
    if (const std::optional<QString> failure = fileRoom::releaseBeyondEnd(file)) {
        // What the file holds past its end is unknown now: nothing more is asked for it.
        m_canHold = false;
        qCWarning(lcHistory).noquote() << "[HistoryStore] Could not give back the room held for the recording:"
                                       << *failure;
        return false;
    }
    m_heldUntil = writtenBytes;
    return true;
}

void JournalRoom::sayOnce(const QString &line)
{
    if (m_hasSaidWhyNot)
        return;
    m_hasSaidWhyNot = true;
    qCInfo(lcHistory).noquote() << line;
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
