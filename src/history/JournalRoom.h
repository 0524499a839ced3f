#pragma once

#include "platform/FileRoom.h"

#include <QFileDevice>
#include <QString>

#include <functional>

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
// what is written, the row's share and what the disk's blocks round up; room the disk gains
// later is shared the same way, up to a stretch.
//
// A request the disk refuses for want of room (a full disk, a user's quota, which the free bytes
// know nothing of) leaves the room already held as it was, and the disk is asked once more, for
// less, when its free bytes have dropped meanwhile. Such a request may have taken part of what it
// asked for (ext4 keeps what it allocated): those blocks are the file's until it closes, uncounted,
// so the free bytes read next leave them out and the share comes out lower, never higher. Where
// nothing more can be had (a full disk, a file system that cannot hold room ahead), the journal
// writes on into what it holds, then as it would without.
//
// Used on the journal's thread, with the journal's open file.
class JournalRoom {
public:
    // Kept free beside the journal for the take's row, its entry and the WAV's header.
    static constexpr qint64 kRowBytes = 64 * 1024;

    // How the room of `length` bytes from `offset` is asked of the disk.
    using Request = std::function<fileRoom::Reservation(const QFileDevice &file, qint64 offset, qint64 length)>;

    explicit JournalRoom(qint64 stretchBytes, Request request = &fileRoom::reserve);

    // The journal opened `file`, which holds `writtenBytes`.
    void opened(const QFileDevice &file, qint64 writtenBytes);
    // `file` holds `writtenBytes` now.
    void wrote(const QFileDevice &file, qint64 writtenBytes);
    // The journal is done writing `file`: the room it did not use goes back to the disk.
    void release(const QFileDevice &file);

private:
    // What the log has been told of the open file, each once.
    enum Said : unsigned {
        saidLess = 1,     // a share held that is shorter than a stretch
        saidNoMore = 2,   // the disk has nothing more to spare
        saidRefused = 4,  // the disk refused a request
    };

    void holdFrom(const QFileDevice &file, qint64 writtenBytes);
    // How far ahead of `writtenBytes` the room may reach now.
    qint64 reachFrom(const QFileDevice &file, qint64 writtenBytes, qint64 heldAhead) const;
    void sayOnce(Said said, const QString &line);

    const qint64 m_stretchBytes;
    const Request m_request;
    bool m_hasFile = false;   // opened and not released yet
    qint64 m_heldUntil = 0;   // the end of the room held in the open file, as far as it is counted
    bool m_canHold = true;    // false once the file system refused for another reason than a full disk
    unsigned m_said = 0;      // Said flags, for the open file
};

} // namespace talvenor
