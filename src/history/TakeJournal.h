#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QUuid>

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
// When the recordings folder cannot take the journal (a full disk, a folder that cannot be
// written), the journal moves to the fallback folder with what it held so far, and is found
// there by the next start. When neither can, the journal stops where it is: what it holds stays
// for the next start, and the rest of the take is in memory only, as a take without a journal.
//
// Used on one thread at a time, in order (the capture's worker), never on the audio thread.
class TakeJournal {
public:
    static constexpr qsizetype kHeaderSize = 16;

    // `fallbackFolder`: the fixed name of the private temporary folder (PrivateTemporaryDirectory)
    // the journal moves to; empty: nowhere.
    TakeJournal(QString folder, QUuid id, QDateTime createdAt, std::optional<QString> sourceApp,
                QString fallbackFolder = {});

    void begin();
    void append(std::span<const float> samples);
    // The capture ended: the file stays until the history has the take's WAV.
    void end();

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
    // Reads in steps, so a long take never sits in memory whole.
    static Recovery recover(const QString &journalPath, const QString &audioPath);

private:
    // Writes the entry and opens the file with its header in `folder`; the reason when it could not.
    std::optional<QString> open(const QString &folder);
    std::optional<QString> write(const char *bytes, qint64 count);
    // The recordings folder failed for `reason`: the journal goes on in the fallback folder, with
    // what it holds so far, or stops.
    void moveToFallback(const QString &reason);
    void stop(const QString &reason);
    void removeFiles(const QString &folder);

    const QString m_folder;
    const QUuid m_id;
    const QDateTime m_createdAt;
    const std::optional<QString> m_sourceApp;
    const QString m_fallbackFolder;
    QString m_openFolder; // where m_file lies while it is open
    QFile m_file;
    qint64 m_fileBytes = 0; // what the open file holds whole: its header and every block written
    QByteArray m_stored; // reused for each block
};

} // namespace talvenor
