#pragma once

#include <QFileDevice>
#include <QString>

namespace talvenor {

// The room a take's journal holds on the disk ahead of what it has written, so that a disk that
// fills while the take is captured still takes the take's audio. A stretch is held from the write
// point, and held again from there whenever less than half of it is left; what was not used goes
// back when the journal closes, so that the take's WAV and row, written at its end, find it free.
// The file's size stays what the journal wrote.
//
// A disk with less left than a stretch is shared with what the take needs beside the journal at
// its end, at key-up or at the next start after a kill: the room held ahead reaches only so far
// that a WAV of everything the journal may then hold, and the row, still fit beside it. That is
// half of what the disk has for the journal (its free bytes and the room already held ahead) less
// what is written and the row's share; room the disk gains later is shared the same way, up to a
// stretch. A request the disk refuses for want of room may have taken part of it (ext4 keeps what
// it allocated): all room past the end then goes back and the disk is asked once more, so the
// file never holds room the journal does not count. Where nothing more can be had (a full disk, a
// file system that cannot hold room ahead), the journal writes on into what it holds, then as it
// would without.
//
// Used on the journal's thread, with the journal's open file.
class JournalRoom {
public:
    // Kept free beside the journal for the take's row, its entry and the WAV's header.
    static constexpr qint64 kRowBytes = 64 * 1024;

    explicit JournalRoom(qint64 stretchBytes);

    // The journal opened `file`, which holds `writtenBytes`.
    void opened(const QFileDevice &file, qint64 writtenBytes);
    // `file` holds `writtenBytes` now.
    void wrote(const QFileDevice &file, qint64 writtenBytes);
    // The journal is done writing `file`: the room it did not use goes back to the disk.
    void release(const QFileDevice &file);

private:
    void holdFrom(const QFileDevice &file, qint64 writtenBytes);
    // How far ahead of `writtenBytes` the room may reach now.
    qint64 reachFrom(const QFileDevice &file, qint64 writtenBytes, qint64 heldAhead) const;
    // Gives back every byte held past the file's end; false when the system would not.
    bool giveBackAll(const QFileDevice &file, qint64 writtenBytes);
    void sayOnce(const QString &line);

    const qint64 m_stretchBytes;
    bool m_hasFile = false;       // opened and not released yet
    qint64 m_heldUntil = 0;       // the end of the room held in the open file
    bool m_canHold = true;        // false once the file system refused for another reason than a full disk
    bool m_hasSaidWhyNot = false; // a line in the log once for each file
};

} // namespace talvenor
