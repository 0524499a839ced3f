#pragma once

#include "history/Recording.h"
#include "history/RecordingAudioReference.h"
#include "history/RecordingRepository.h"

#include <QList>
#include <QString>

namespace talvenor {

// The rows of dictations the store refused (a full disk, a read-only database), kept until a
// later save or the next start stores them; their audio files stay where they were written.
// Each row is also written as "<ID>.pending.json" beside its audio, so a row outlives the
// program; a row that cannot be written there either is still kept for this run.
//
// Not thread-safe: the history's writer, one task at a time, is its only user.
class PendingRecordings {
public:
    explicit PendingRecordings(QString folder);

    // Keeps the row for a later store; false when it could not be written to disk.
    bool keep(const Recording &row);
    // Stores every kept row, oldest first, and forgets each one stored (a row the store already
    // holds counts as stored). The rows stored; the first refusal ends the attempt, the rest
    // stay kept.
    QList<Recording> store(RecordingRepository &repository);
    qsizetype count();
    // What the kept rows say about their audio, so their files are not taken for leftovers.
    QList<RecordingAudioReference> audioReferences();

    // The file name a kept row is written under.
    static QString fileName(const QUuid &id);

private:
    void loadFromDisk();

    QString m_folder;
    QList<Recording> m_rows; // oldest first
    bool m_isLoaded = false;
};

} // namespace talvenor
