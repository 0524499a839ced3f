#pragma once

#include "history/Recording.h"
#include "history/RecordingAudioReference.h"
#include "history/RecordingRepository.h"
#include "platform/PrivateTemporaryDirectory.h"

#include <QDateTime>
#include <QDir>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace talvenor {

// The takes the history holds outside its store, each until the store has its row:
// - a take queued for processing: its audio and a row without texts are on disk before its
//   first request leaves, so a program that ends before the outcome (a crash, a power loss)
//   leaves the take to the next start, which lists it as a row whose processing did not finish;
// - the row of a dictation the store refused (a full disk, a read-only database).
// Each is written as "<ID>.pending.json" beside its audio. A take whose capture an earlier run
// did not finish left a journal of its audio (TakeJournal); the first use turns it into the
// take's WAV, so it is listed as a take whose processing did not finish. What cannot be written yet (the disk
// is full) stays in memory, samples and all, and is written at the next attempt; a file is
// written whole or not at all. A finished row held so also goes whole into the set-aside folder
// at once, so that a program that ends without a chance to set it aside (a crash, a kill) leaves
// it to the next start, text and all; a take's journal stays until its audio is a WAV somewhere.
//
// Not thread-safe: the history's writer, one task at a time, is its only user.
class PendingRecordings {
public:
    // A finished take not in the store yet.
    struct Held {
        Recording row;
        // Its audio or its entry is in memory only: the end of the program would lose it.
        bool isInMemoryOnly = false;
    };

    // `setAsideFolder`: the fixed name of the private temporary folder (PrivateTemporaryDirectory)
    // where takes in memory only go when the program must end without asking (a finished one as
    // soon as it is held, too), and where a journal goes that our folder cannot take (empty:
    // nowhere); whatever lies there is picked up as kept takes.
    explicit PendingRecordings(QString folder, QString setAsideFolder = {});

    // Writes a kept row's entry into `folder`; the reason when it could not. Any thread.
    static std::optional<QString> writeEntry(const QString &folder, const Recording &row);

    // A take queued for processing (`row` carries no texts), as far as its files were written:
    // `row` names its audio once the WAV is written; what could not be written is still here.
    struct Unfinished {
        Recording row;
        std::vector<float> samples;
        bool isEntryOnDisk = false;
    };
    // Writes the take's audio, then its entry, into `folder`, and removes its journal once the
    // WAV holds its audio; the reason when either could not be written. Any thread: it touches
    // only the take's own files, so the take's requests need not wait behind other work.
    static std::optional<QString> writeUnfinished(const QString &folder, Unfinished &take);
    // Holds the take writeUnfinished() wrote, with what is still in memory, until its outcome.
    void keepUnfinished(Unfinished take);
    // Drops the take kept by keepUnfinished(), with its journal, entry and audio, unless it was
    // finished since (stored, or kept as a refused row, whose files are then left as they are).
    // Also drops what a take dropped while it was captured left: its journal and entry.
    void forgetUnfinished(const QUuid &id);
    // The audio file keepUnfinished() wrote for the take, when it could.
    std::optional<QString> writtenAudio(const QUuid &id) const;
    // The take's row is in the store: its entry goes, its audio stays with the row.
    void settle(const QUuid &id);

    // Keeps a finished row the store refused (it replaces the take's unfinished entry), with the
    // samples when its audio is not on disk yet. False when something is not in our folder: it is
    // in memory, and set aside whole as well when the set-aside folder takes it.
    bool keep(const Recording &row, std::vector<float> samples = {});
    // Writes what waits in memory, then stores every finished row whose audio is on disk, oldest
    // first, and forgets each one stored (a row the store already holds counts as stored). The
    // rows stored; the first refusal ends the attempt, the rest stay kept.
    QList<Recording> store(RecordingRepository &repository);
    // A finished row the user deleted, or all of them: gone with their entries and audio.
    void forget(const QUuid &id);
    void forgetAll();
    // The program ends without a chance to ask: writes each take whose audio or entry is in
    // memory only into the set-aside folder, whole, and logs what could not be written.
    void setAside();
    // Every finished row still kept, oldest first.
    QList<Held> held();
    qsizetype count();
    // Writes each finished row's text ("<ID>.txt") and audio ("<ID>.wav") into `folder`, for a
    // user who will not wait for room; the first reason a file could not be written.
    std::optional<QString> exportHeld(const QString &folder);
    // What the kept rows say about their audio, so their files are not taken for leftovers.
    QList<RecordingAudioReference> audioReferences();
    // The program's own WAV files named by `ids`, which no row names (the store that named them
    // was lost): each is kept as a take whose text is not known, to be recognised again, and
    // stored as any kept row is. The number kept.
    int adoptUnnamedAudio(const QList<QUuid> &ids);

    // The file name a kept row is written under.
    static QString fileName(const QUuid &id);

private:
    struct Entry {
        Recording row;
        // The audio not on disk yet; empty once written (or when the take has none).
        std::vector<float> samples;
        // This run's take whose processing has not ended; never stored from here.
        bool isUnfinished = false;
        bool isEntryOnDisk = false;
        // Picked up from the set-aside folder, or written there while held: its files there go
        // once it is in our folder.
        bool isSetAside = false;
    };

    void loadFromDisk();
    // Turns the journals earlier runs left, in our folder and set aside, into WAV files named in
    // their entries, beside them.
    void recoverJournals();
    void recoverJournalsIn(const QString &folder);
    // Also a journal moved aside, with every other file of the take set aside.
    void removeJournal(const QUuid &id);
    void loadSetAside();
    static std::optional<Recording> readEntryFile(const QDir &folder, const QString &name);
    QString ownAudioPath(const QUuid &id) const;
    // Lists a take without texts (an unfinished take whose entry names no audio, or a WAV no row
    // names) with the WAV named by its id, if there is one, logging `line` with the id.
    bool adoptOwnAudio(Recording row, const char *line);
    std::optional<QString> writeSetAside(const Entry &entry, const std::optional<QString> &folder);
    // A finished row held with something our folder could not take: written whole into the
    // set-aside folder now, rather than only at an exit that may never come.
    void setAsideWhileHeld(Entry &entry);
    void removeSetAsideFiles(const QUuid &id);
    void drop(qsizetype index);
    Entry *find(const QUuid &id);
    // Writes the entry's audio, then its file; the first reason either failed.
    std::optional<QString> writeOut(Entry &entry);
    static std::optional<QString> writeFiles(const QString &folder, Recording &row, std::vector<float> &samples,
                                             bool &isEntryOnDisk);
    void removeEntryFile(const QUuid &id);

    QString m_folder;
    // A journal written since then belongs to a take this run is capturing. The files' own clock.
    const QDateTime m_runStartedAt = QDateTime::currentDateTimeUtc();
    const PrivateTemporaryDirectory m_setAside;
    QList<Entry> m_entries; // oldest first
    bool m_isLoaded = false;
};

} // namespace talvenor
