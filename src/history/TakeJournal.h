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
// recordings folder; every block is appended there as the WAV stores its samples (signed 16-bit
// little-endian), so the file is valid up to its last whole sample at any moment and needs no
// header kept up to date. PendingRecordings turns a journal left by an earlier run into the
// take's WAV; a take that ends normally gets its WAV at key-up as every take does, and the
// history removes the journal then.
//
// Used on one thread at a time, in order (the capture's worker), never on the audio thread.
// A write that fails (a full disk) closes and removes the journal: the take then goes the way
// of a take without one.
class TakeJournal {
public:
    TakeJournal(QString folder, QUuid id, QDateTime createdAt, std::optional<QString> sourceApp);

    void begin();
    void append(std::span<const float> samples);
    // The capture ended: the file stays until the history has the take's WAV.
    void end();

    static QString fileName(const QUuid &id);

private:
    void fail(const QString &reason);

    const QString m_folder;
    const QUuid m_id;
    const QDateTime m_createdAt;
    const std::optional<QString> m_sourceApp;
    QFile m_file;
    QByteArray m_stored; // reused for each block
};

} // namespace talvenor
