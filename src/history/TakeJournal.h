#pragma once

#include "history/JournalRoom.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QUuid>

#include <future>
#include <optional>
#include <span>

namespace talvenor {

// The audio of a take while it is being captured, so that a program that ends mid-take (a
// crash, a kill, a power loss) leaves the take to the next start. begin() writes the take's
// entry ("<ID>.pending.json", a row without texts) and creates "<ID>.journal" beside it in the
// recordings folder: a 16-byte header naming the format, then every block as the WAV stores its
// samples (signed 16-bit little-endian), so the file is valid up to its last whole sample at any
// moment and needs no header kept up to date. PendingRecordings turns a journal left by an
// earlier run into the take's WAV (recover()); a take that ends normally gets its WAV at key-up
// as every take does, and the history removes the journal then.
//
// The journal holds its room on the disk a stretch ahead of what it has written (JournalRoom; on a
// disk with less left, what leaves room beside it for the take's WAV and row), so a disk that
// fills during the take, taking the fallback folder with it when both lie on it, still takes the
// take's audio; the room it did not use goes back when the journal ends, for the take's WAV and
// row, which are written once it has (ended()). The file's size is what was written, so the next
// start reads no more.
//
// When the recordings folder cannot take the journal (a full disk beyond the room held, a folder
// that cannot be written), the journal moves to the fallback folder with what it held so far, and
// is found there by the next start. When neither can, the journal stops where it is: what it holds
// stays for the next start, and the rest of the take is in memory only, as a take without a journal.
//
// Used on one thread at a time, in order (the capture's worker), never on the audio thread;
// ended() on any thread.
class TakeJournal {
public:
    static constexpr qsizetype kHeaderSize = 16;
    // A minute of audio (1.92 MB). Held again whenever less than half of it is left, it keeps at
    // least the next half minute of a take whose disk fills, longer than most takes last; what is
    // left of it at the take's end is room for the WAV of a take of up to a quarter of a minute,
    // wherever the disk filled; and a disk with room to spare hardly misses it.
    static constexpr qint64 kRoomAheadBytes = 2 * 16000 * 60;

    // `fallbackFolder`: the fixed name of the private temporary folder (PrivateTemporaryDirectory)
    // the journal moves to; empty: nowhere. `room`: the room held ahead, in both folders.
    TakeJournal(QString folder, QUuid id, QDateTime createdAt, std::optional<QString> sourceApp,
                QString fallbackFolder = {}, JournalRoom room = JournalRoom(kRoomAheadBytes));

    void begin();
    void append(std::span<const float> samples);
    // The capture ended: the room held ahead goes back, and the file stays until the history has
    // the take's WAV.
    void end();
    // Ready once end() has given the room back, or once the journal is gone without it (a program
    // that ends mid-take gives nothing back). Any thread.
    std::shared_future<void> ended() const { return m_ended; }

    static QString fileName(const QUuid &id);

    // What became of a journal an earlier run left.
    struct Recovery {
        enum class Outcome {
            recovered,  // `audioPath` holds the journal's whole samples as a WAV
            empty,      // no sample in it: nothing to recover
            unreadable, // a format this version does not know, or more than a WAV can hold
            failed,     // the WAV could not be written (`reason`); the journal is as it was
        };
        Outcome outcome = Outcome::failed;
        qint64 sampleCount = 0;
        QString reason;
    };
    // Writes the samples of the journal at `journalPath` (of this version or of the older one
    // without a header), as far as they are whole, into the WAV file `audioPath`, all or nothing.
    // Reads in steps, so a long take never sits in memory whole. The room a journal left by a
    // program that ended mid-take still holds past its end goes back first, so that a disk the
    // take filled finds the WAV its room.
    static Recovery recover(const QString &journalPath, const QString &audioPath);

private:
    // Writes the entry and opens the file with its header in `folder`; the reason when it could not.
    std::optional<QString> open(const QString &folder);
    std::optional<QString> write(const char *bytes, qint64 count);
    // The recordings folder failed for `reason`: the journal goes on in the fallback folder, with
    // what it holds so far, or stops.
    void moveToFallback(const QString &reason);
    void stop(const QString &reason);
    // Closes the open file, giving back the room it held ahead.
    void closeFile();
    void removeFiles(const QString &folder);

    const QString m_folder;
    const QUuid m_id;
    const QDateTime m_createdAt;
    const std::optional<QString> m_sourceApp;
    const QString m_fallbackFolder;
    QString m_openFolder; // where m_file lies while it is open
    QFile m_file;
    JournalRoom m_room;
    qint64 m_fileBytes = 0; // what the open file holds whole: its header and every block written
    QByteArray m_stored; // reused for each block
    std::promise<void> m_hasGivenBackRoom; // kept once end() has run
    bool m_isEnded = false;
    const std::shared_future<void> m_ended = m_hasGivenBackRoom.get_future().share();
};

} // namespace talvenor
