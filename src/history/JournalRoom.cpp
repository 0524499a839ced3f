#include "history/JournalRoom.h"

#include "history/HistoryLogging.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace talvenor {

namespace {

// A short room is held again only for at least this much more (half a second of audio), so a
// nearly full disk is not asked at every block for a few bytes.
constexpr qint64 kLeastGrowthBytes = 16 * 1024;
// The disk hands out whole blocks (of up to 4 KiB on a user's disk): the room held and the WAV
// each take up to a block more than their bytes, and the file system's records of them a block
// or two besides.
constexpr qint64 kBlockRoundingBytes = 4 * 4096;

// The start of the line that says why the room ahead grows no further.
QString noMoreRoomLine(qint64 heldAhead)
{
    return heldAhead > 0 ? QStringLiteral("[HistoryStore] Holding no more room ahead of the recording while it is captured: ")
                         : QStringLiteral("[HistoryStore] Holding no room ahead of the recording while it is captured: ");
}

} // namespace

JournalRoom::JournalRoom(qint64 stretchBytes, Request request)
    : m_stretchBytes(stretchBytes)
    , m_request(std::move(request))
{
}

void JournalRoom::opened(const QFileDevice &file, qint64 writtenBytes)
{
    m_hasFile = true;
    m_heldUntil = writtenBytes;
    m_canHold = true;
    m_said = 0;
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
// free − (length − heldAhead) ≥ writtenBytes + length + row, each side rounded up to blocks.
qint64 JournalRoom::reachFrom(const QFileDevice &file, qint64 writtenBytes, qint64 heldAhead) const
{
    const std::optional<qint64> freeBytes = fileRoom::freeBytes(file);
    if (!freeBytes)
        return m_stretchBytes; // the disk does not say: it is asked for the whole stretch
    constexpr qint64 kMost = std::numeric_limits<qint64>::max();
    const qint64 available = *freeBytes > kMost - heldAhead ? kMost : *freeBytes + heldAhead;
    return std::clamp((available - writtenBytes - kRowBytes - kBlockRoundingBytes) / 2, qint64(0), m_stretchBytes);
}

void JournalRoom::holdFrom(const QFileDevice &file, qint64 writtenBytes)
{
    if (!m_canHold)
        return;
    qint64 refusedLength = 0; // what the disk refused so far, none yet
    for (;;) {
        const qint64 heldAhead = std::max(qint64(0), m_heldUntil - writtenBytes);
        const qint64 length = reachFrom(file, writtenBytes, heldAhead);
        if (length - heldAhead < std::min(kLeastGrowthBytes, m_stretchBytes / 2)) {
            if (length < m_stretchBytes)
                sayOnce(saidNoMore, noMoreRoomLine(heldAhead)
                                        + QStringLiteral("the disk has no more to spare beside what the recording "
                                                         "needs at its end"));
            return;
        }
        // The same again would only be refused again.
        if (refusedLength > 0 && length >= refusedLength)
            return;
        const fileRoom::Reservation reservation = m_request(file, writtenBytes, length);
        if (reservation.outcome == fileRoom::Outcome::reserved) {
            m_heldUntil = writtenBytes + length;
            if (length < m_stretchBytes)
                sayOnce(saidLess, QStringLiteral("[HistoryStore] Holding less room ahead of the recording while it is "
                                                 "captured: %1 of %2 bytes, so that what the recording needs at its "
                                                 "end fits beside it")
                                      .arg(length)
                                      .arg(m_stretchBytes));
            return;
        }
        // The room held stays held whatever the refusal. A full disk is asked once more now, for
        // what is free after the refusal (another program may have taken what the request counted
        // on), and again at later blocks, since it may have room by then; any other refusal stands
        // for the whole file.
        sayOnce(saidRefused, noMoreRoomLine(heldAhead) + reservation.detail);
        if (reservation.outcome != fileRoom::Outcome::noRoom) {
            m_canHold = false;
            return;
        }
        if (refusedLength > 0)
            return;
        refusedLength = length;
    }
}

void JournalRoom::sayOnce(Said said, const QString &line)
{
    if (m_said & said)
        return;
    m_said |= said;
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
