#pragma once

#include <QFileDevice>

namespace talvenor {

// The room a take's journal holds on the disk ahead of what it has written, so that a disk that
// fills while the take is captured still takes the take's audio. A stretch is held from the write
// point, and held again from there whenever less than half of it is left; what was not used goes
// back when the journal closes, so that the take's WAV and row, written at its end, find it free.
// The file's size stays what the journal wrote. Where no room can be had (too little left, a file
// system that cannot hold it), the journal writes as it would without; where the room cannot
// grow, it writes on into what it holds.
//
// Used on the journal's thread, with the journal's open file.
class JournalRoom {
public:
    explicit JournalRoom(qint64 stretchBytes);

    // The journal opened `file`, which holds `writtenBytes`.
    void opened(const QFileDevice &file, qint64 writtenBytes);
    // `file` holds `writtenBytes` now.
    void wrote(const QFileDevice &file, qint64 writtenBytes);
    // The journal is done writing `file`: the room it did not use goes back to the disk.
    void release(const QFileDevice &file);

private:
    void holdFrom(const QFileDevice &file, qint64 writtenBytes);

    const qint64 m_stretchBytes;
    bool m_hasFile = false;       // opened and not released yet
    qint64 m_heldUntil = 0;       // the end of the room held in the open file
    bool m_canHold = true;        // false once the file system refused for another reason than a full disk
    bool m_hasSaidWhyNot = false; // a line in the log once for each file
};

} // namespace talvenor
