/*
 * Keeps the takes that wait for the repository in m_entries and, as far as the disk allows, as an
 * entry file and a WAV per take in our own folder. The list is filled once, by the first call that
 * reaches loadFromDisk(): journals become WAVs with entries, then our entries are read, then those
 * set aside. In an entry, samples left in memory or a false isEntryOnDisk mark what is still to be
 * written. keep() writes a finished take out, or sets a copy aside when that fails; store() writes
 * what is missing and moves rows into the repository in list order. An entry marked isUnfinished
 * is passed over there until keep() replaces it or forgetUnfinished() drops it.
 */
#include "history/PendingRecordings.h"

#include "history/HistoryAudioFile.h"
#include "history/HistoryLogging.h"
#include "history/StoreValues.h"
#include "history/TakeJournal.h"
#include "platform/PrivateDirectory.h"
#include "platform/PrivateTemporaryDirectory.h"
#include "platform/WholeFileWrite.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>

#include <algorithm>

namespace talvenor {

namespace {

// A kept row is a few kilobytes at most; anything larger is not ours.
constexpr qint64 kMaximumFileBytes = 1024 * 1024;

// A text that is not set leaves its key out, so textOf() gives none for it again, while an empty
// text comes back as an empty one.
void putText(QJsonObject &object, const char *name, const std::optional<QString> &value)
{
    if (value)
        object.insert(QLatin1String(name), *value);
}

// A missing key and a value that is not a string both give none.
std::optional<QString> textOf(const QJsonObject &object, const char *name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// The keys here and in decoded() must stay the same: entries outlive the run that wrote them, and
// a renamed key would lose that field of the takes still waiting.
QByteArray encoded(const Recording &row)
{
    QJsonObject object{
        {QStringLiteral("id"), row.id.toString(QUuid::WithoutBraces)},
        {QStringLiteral("createdAtMs"), row.createdAt.toMSecsSinceEpoch()},
        {QStringLiteral("durationSeconds"), row.durationSeconds},
        {QStringLiteral("contextLevelUsed"), row.contextLevelUsed},
    };
    putText(object, "title", row.title);
    putText(object, "sourceApp", row.sourceApp);
    putText(object, "originalText", row.originalText);
    putText(object, "enhancedText", row.enhancedText);
    putText(object, "audioFilePath", row.audioFilePath);
    putText(object, "sttModelName", row.sttModelName);
    putText(object, "llmModelName", row.llmModelName);
    putText(object, "systemPromptUsed", row.systemPromptUsed);
    putText(object, "processingMode", row.processingMode);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Bytes that are not a JSON object give an empty object, which fails the id test. The id and the
// creation time are required; other fields missing from the entry become zero or none.
std::optional<Recording> decoded(const QByteArray &bytes)
{
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    Recording row;
    row.id = QUuid::fromString(object.value(QLatin1String("id")).toString());
    const QJsonValue createdAt = object.value(QLatin1String("createdAtMs"));
    if (row.id.isNull() || !createdAt.isDouble())
        return std::nullopt;
    // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53, far beyond
    // today's milliseconds since 1970.
    row.createdAt = QDateTime::fromMSecsSinceEpoch(qint64(createdAt.toDouble()), Qt::UTC);
    row.durationSeconds = object.value(QLatin1String("durationSeconds")).toDouble();
    row.contextLevelUsed = object.value(QLatin1String("contextLevelUsed")).toInt();
    row.title = textOf(object, "title");
    row.sourceApp = textOf(object, "sourceApp");
    row.originalText = textOf(object, "originalText");
    row.enhancedText = textOf(object, "enhancedText");
    row.audioFilePath = textOf(object, "audioFilePath");
    row.sttModelName = textOf(object, "sttModelName");
    row.llmModelName = textOf(object, "llmModelName");
    row.systemPromptUsed = textOf(object, "systemPromptUsed");
    row.processingMode = textOf(object, "processingMode");
    return row;
}

} // namespace

PendingRecordings::PendingRecordings(QString folder, QString setAsideFolder)
    : m_folder(std::move(folder))
    , m_setAside(std::move(setAsideFolder))
{
}

// The name follows from the id alone, so an entry can be replaced or removed without searching the
// folder. readEntryFile() holds the name and the id inside the file to this rule.
QString PendingRecordings::fileName(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".pending.json");
}

std::optional<QString> PendingRecordings::writeEntry(const QString &folder, const Recording &row)
{
    createPrivateDirectory(folder); // a failure shows in the write
    if (std::optional<QString> failure = writeWholeFile(QDir(folder).filePath(fileName(row.id)), encoded(row)))
        return QStringLiteral("Failed to write pending recording: ") + *failure;
    return std::nullopt;
}

// Our own folder goes first: a take recovered there has its WAV by the time a journal of the same
// take is met in a set-aside folder, and that journal is then removed instead of recovered a
// second time.
void PendingRecordings::recoverJournals()
{
    recoverJournalsIn(m_folder);
    for (const QString &folder : m_setAside.existing())
        recoverJournalsIn(folder);
}

// Turns each journal left in the folder into a WAV beside it and an entry naming that WAV, which
// loadFromDisk() or loadSetAside() then reads like the others. A journal that fails is skipped, so
// it does not hold up the rest.
void PendingRecordings::recoverJournalsIn(const QString &folderPath)
{
    const QDir folder(folderPath);
    const bool isOurs = QDir(m_folder) == folder;
    // A UUID without braces takes 36 characters (32 hex digits and 4 hyphens), so cutting those
    // off the null id's file name leaves the ending the journals share. This holds as long as
    // journal names begin with the bare id.
    const QString suffix = TakeJournal::fileName(QUuid()).mid(36);
    const QStringList names = folder.entryList({QLatin1Char('*') + suffix}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        // A name that is no id gives a null id and is skipped below, as is a journal modified at
        // or after m_runStartedAt, which a capture of this run may still be writing.
        const QUuid id = QUuid::fromString(name.chopped(suffix.size()));
        const QString journalPath = folder.filePath(name);
        const QFileInfo info(journalPath);
        // Only a regular file of the user's own is read: never a link, a pipe or a file others left.
        if (id.isNull() || !PrivateTemporaryDirectory::isOwnFile(journalPath) || info.lastModified() >= m_runStartedAt)
            continue;
        const QString audioPath = folder.filePath(HistoryAudioFile::fileName(id));
        if (QFileInfo(audioPath).isFile() || QFileInfo(ownAudioPath(id)).isFile()) {
            // The take got its WAV when its capture ended. A journal moved aside leaves its own
            // entry too, unless the take's texts were set aside there since.
            QFile::remove(journalPath);
            // Here the WAV lies in our own folder, so an entry aside that is unfinished or
            // unreadable adds nothing to it. One that carries the take's texts stays for
            // loadSetAside(), which pairs it with our WAV.
            if (!isOurs && !QFileInfo(audioPath).isFile()) {
                const std::optional<Recording> aside = readEntryFile(folder, fileName(id));
                if (!aside || aside->isUnfinished())
                    QFile::remove(folder.filePath(fileName(id)));
            }
            continue;
        }
        // Read before the recovery, which cutting the journal's room off its end counts as a change.
        const QDateTime journalTime = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
        const TakeJournal::Recovery recovery = TakeJournal::recover(journalPath, audioPath);
        switch (recovery.outcome) {
        case TakeJournal::Recovery::Outcome::failed:
            qCWarning(lcHistory).noquote() << "[HistoryStore] Could not recover recording" << name << recovery.reason;
            continue; // tried again at the next start
        case TakeJournal::Recovery::Outcome::empty:
            qCWarning(lcHistory).noquote() << "[HistoryStore] Removed a recording journal without audio:" << name;
            // An entry of this take may remain; the loading that follows drops it if it is
            // unfinished and no audio turns up.
            QFile::remove(journalPath);
            continue;
        case TakeJournal::Recovery::Outcome::unreadable: {
            const QString aside = journalPath + QStringLiteral(".corrupt");
            // QFile::rename() does not replace an existing file, so one set aside earlier under
            // this name goes first. The new name no longer ends like a journal's, so later starts
            // pass it by.
            QFile::remove(aside);
            const bool isAside = QFile::rename(journalPath, aside);
            qCWarning(lcHistory).noquote() << "[HistoryStore] Set aside a recording journal this version cannot read:"
                                           << (isAside ? aside : journalPath) << "(" + recovery.reason + ")";
            continue;
        }
        case TakeJournal::Recovery::Outcome::recovered:
            break;
        }
        // An entry written while the take was captured knows more than the journal's name does,
        // such as the source app. Without a readable one for this very id, the row has just the id
        // and the journal's time.
        Recording row;
        QFile entryFile(folder.filePath(fileName(id)));
        std::optional<Recording> kept;
        if (entryFile.size() <= kMaximumFileBytes && entryFile.open(QIODevice::ReadOnly))
            kept = decoded(entryFile.read(kMaximumFileBytes));
        if (kept && kept->id == id) {
            row = *kept;
        } else {
            row.id = id;
            row.createdAt = journalTime;
        }
        row.audioFilePath = audioPath;
        row.durationSeconds = double(recovery.sampleCount) / HistoryAudioFile::kSampleRate;
        if (std::optional<QString> failure = writeEntry(folderPath, row)) {
            qCWarning(lcHistory).noquote() << "[HistoryStore] Could not recover recording" << name << *failure;
            continue;
        }
        // The journal goes last, after the WAV and the entry that names it. If the run ends before
        // this line, the next start finds the WAV and removes the journal in the branch above.
        QFile::remove(journalPath);
        qCInfo(lcHistory).noquote() << "[HistoryStore] Recovered recording interrupted while captured:"
                                    << storeValues::idText(id);
    }
}

// Reaches further than the journal: the take's entry and WAV in the set-aside folders go too. Call
// it when our folder holds all of the take, or when the take itself is to go.
void PendingRecordings::removeJournal(const QUuid &id)
{
    QFile::remove(QDir(m_folder).filePath(TakeJournal::fileName(id)));
    removeSetAsideFiles(id); // a journal moved aside while its take was captured
}

// Gives none for whatever cannot be used and leaves the file where it is.
std::optional<Recording> PendingRecordings::readEntryFile(const QDir &folder, const QString &name)
{
    QFile file(folder.filePath(name));
    // Only regular files of a plausible size are read; anything else is left alone.
    if (!QFileInfo(file).isFile() || QFileInfo(file).isSymLink() || file.size() > kMaximumFileBytes
        || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<Recording> row = decoded(file.read(kMaximumFileBytes));
    // The name must be the one made from the id inside. A renamed or copied entry would otherwise
    // stand for a take whose removal by fileName() misses this file, and would come back at each
    // start.
    if (!row || fileName(row->id).compare(name, Qt::CaseInsensitive) != 0) {
        qCWarning(lcHistory).noquote() << "[HistoryStore] Ignored unreadable pending recording:" << name;
        return std::nullopt;
    }
    return row;
}

QString PendingRecordings::ownAudioPath(const QUuid &id) const
{
    return QDir(m_folder).filePath(HistoryAudioFile::fileName(id));
}

// Lists a take from the WAV that bears its id in our folder; false, changing nothing, when there
// is no such regular file or it holds no more than the header. The result is true even if the
// entry could not be written: the entry then counts as not on disk, and store() tries the write
// again.
bool PendingRecordings::adoptOwnAudio(Recording row, const char *line)
{
    const QFileInfo audio(ownAudioPath(row.id));
    if (!audio.isFile() || audio.isSymLink() || audio.size() <= HistoryAudioFile::kHeaderSize)
        return false;
    row.audioFilePath = audio.filePath();
    if (row.durationSeconds <= 0) {
        // Two bytes make a sample: a file with 32000 bytes after its header holds 16000 samples,
        // which the sample rate turns into seconds.
        const qint64 sampleCount = (audio.size() - HistoryAudioFile::kHeaderSize) / 2;
        row.durationSeconds = double(sampleCount) / HistoryAudioFile::kSampleRate;
    }
    const std::optional<QString> failure = writeEntry(m_folder, row);
    if (failure)
        qCWarning(lcHistory).noquote() << "[HistoryStore] Could not recover recording" << fileName(row.id) << *failure;
    qCInfo(lcHistory).noquote() << line << storeValues::idText(row.id);
    if (!find(row.id))
        m_entries.append(Entry{std::move(row), {}, false, !failure});
    return true;
}

// Does its work on the first call and returns at once on later ones, so callers can put it before
// whatever they do with the list.
void PendingRecordings::loadFromDisk()
{
    if (m_isLoaded)
        return;
    m_isLoaded = true;
    // Before the entries are read, since the recovery writes entries and WAVs that the loop below
    // must find.
    recoverJournals();
    const QDir folder(m_folder);
    const QStringList names = folder.entryList({QStringLiteral("*.pending.json")}, QDir::Files);
    for (const QString &name : names) {
        std::optional<Recording> row = readEntryFile(folder, name);
        if (!row)
            continue;
        // A take that ended before its outcome is worth a row only for its audio.
        if (row->isUnfinished() && (!row->audioFilePath || !QFileInfo(*row->audioFilePath).isFile())) {
            // Also true of a journal whose recovery failed just now: its entry stays with it for
            // the next start.
            if (folder.exists(TakeJournal::fileName(row->id)))
                continue; // being captured now: its journal holds the audio so far
            // The run may have ended at the take's stop, after its WAV was written (whole, or not
            // at all) and before its entry was rewritten to name it.
            if (adoptOwnAudio(*row, "[HistoryStore] Recovered recording interrupted at its stop:"))
                continue;

            qCWarning(lcHistory).noquote() << "[HistoryStore] Dropped interrupted recording without audio:" << name;
            QFile::remove(folder.filePath(name));
            continue;
        }
        // Not marked unfinished, even when the row has no outcome: the processing that would have
        // ended it is gone with its run, so store() may insert the row as it is.
        if (!find(row->id))
            m_entries.append(Entry{*row, {}, false, true});
    }
    // After our own entries, so that a take set aside can replace ours; the sort then puts the
    // list oldest first, the order in which store() inserts.
    loadSetAside();
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry &a, const Entry &b) { return a.row.createdAt < b.row.createdAt; });
}

// Reads the takes set aside back into memory. They count as not yet on disk in our folder, so the
// next store() writes them there, and the files aside are removed once that has worked.
void PendingRecordings::loadSetAside()
{
    for (const QString &folderPath : m_setAside.existing()) {
        const QDir folder(folderPath);
        const QStringList names = folder.entryList({QStringLiteral("*.pending.json")}, QDir::Files);
        for (const QString &name : names) {
            if (!PrivateTemporaryDirectory::isOwnFile(folder.filePath(name)))
                continue; // not the user's own
            std::optional<Recording> row = readEntryFile(folder, name);
            if (!row || folder.exists(TakeJournal::fileName(row->id)))
                continue; // unreadable, or being captured now: its journal holds the audio so far
            // Only the files named by the take's id are ours: the paths the entry names are not trusted.
            std::vector<float> samples;
            const QString audio = folder.filePath(HistoryAudioFile::fileName(row->id));
            if (PrivateTemporaryDirectory::isOwnFile(audio))
                samples = HistoryAudioFile::readSamples(audio).value_or(std::vector<float>{});
            const QString ownAudio = ownAudioPath(row->id);
            if (samples.empty() && QFileInfo(ownAudio).isFile())
                row->audioFilePath = ownAudio;
            else
                row->audioFilePath.reset();
            // With neither samples nor a WAV of ours, an unfinished take has nothing left to
            // recognise. A finished one is still kept for its text.
            if (samples.empty() && !row->audioFilePath && row->isUnfinished()) {
                qCWarning(lcHistory).noquote() << "[HistoryStore] Dropped interrupted recording without audio:" << name;
                removeSetAsideFiles(row->id);
                continue;
            }
            qCInfo(lcHistory).noquote() << "[HistoryStore] Picked up recording set aside by an earlier run:" << name;
            Entry entry{*std::move(row), std::move(samples), false, false, true};
            // Set aside at the very end, it is newer than an entry of ours for the same take (one
            // written when its processing began, say): it takes that entry's place and file.
            if (Entry *ours = find(entry.row.id))
                *ours = std::move(entry);
            else
                m_entries.append(std::move(entry));
        }
    }
}

// Goes through every folder existing() names, not just the one in use now. Files that are not
// there are passed over.
void PendingRecordings::removeSetAsideFiles(const QUuid &id)
{
    for (const QString &folderPath : m_setAside.existing()) {
        const QDir folder(folderPath);
        QFile::remove(folder.filePath(fileName(id)));
        QFile::remove(folder.filePath(HistoryAudioFile::fileName(id)));
        QFile::remove(folder.filePath(TakeJournal::fileName(id)));
    }
}

// The pointer leads into m_entries and is good only until the list is next changed.
PendingRecordings::Entry *PendingRecordings::find(const QUuid &id)
{
    for (Entry &entry : m_entries) {
        if (entry.row.id == id)
            return &entry;
    }
    return nullptr;
}

// Brings audio and entry into `folder`, recording each step in the arguments so that a later call
// resumes where this one failed. If the WAV is written and the entry is not, the samples are empty
// and isEntryOnDisk is false, and the next call writes the entry alone. If the WAV fails, the
// samples stay.
std::optional<QString> PendingRecordings::writeFiles(const QString &folder, Recording &row,
                                                    std::vector<float> &samples, bool &isEntryOnDisk)
{
    if (!samples.empty()) {
        auto written = HistoryAudioFile::write(folder, samples, row.id);
        if (auto *failure = std::get_if<HistoryAudioFileError>(&written))
            return QStringLiteral("Failed to write WAV: ") + failure->message;
        row.audioFilePath = std::get<QString>(written);
        // Frees the memory, and also marks the audio as written: the other methods read empty
        // samples as nothing left to write.
        samples = {};
        QFile::remove(QDir(folder).filePath(TakeJournal::fileName(row.id))); // the WAV holds all of it now
        isEntryOnDisk = false; // the entry names the file from now on
    }
    if (!isEntryOnDisk) {
        if (std::optional<QString> failure = writeEntry(folder, row))
            return failure;
        isEntryOnDisk = true;
    }
    return std::nullopt;
}

// None once our folder has all of the entry. On a failure the copies set aside stay, since they
// may be all the disk has.
std::optional<QString> PendingRecordings::writeOut(Entry &entry)
{
    if (std::optional<QString> failure = writeFiles(m_folder, entry.row, entry.samples, entry.isEntryOnDisk))
        return failure;
    // A finished take needs nothing aside once our folder has it all: not its journal, not its
    // entry from while it was captured, not what was set aside while it was held.
    if (entry.isSetAside || !entry.isUnfinished) {
        removeSetAsideFiles(entry.row.id);
        entry.isSetAside = false;
    }
    return std::nullopt;
}

void PendingRecordings::removeEntryFile(const QUuid &id)
{
    QFile::remove(QDir(m_folder).filePath(fileName(id)));
}

// Works on the take passed in and leaves m_entries alone. What it managed to write shows in the
// take's fields, which keepUnfinished() carries over.
std::optional<QString> PendingRecordings::writeUnfinished(const QString &folder, Unfinished &take)
{
    return writeFiles(folder, take.row, take.samples, take.isEntryOnDisk);
}

// Takes the take whether or not its files were written; what is missing is written by the next
// store(), which does not insert the row while it is marked unfinished.
void PendingRecordings::keepUnfinished(Unfinished take)
{
    loadFromDisk();
    m_entries.append(Entry{std::move(take.row), std::move(take.samples), true, take.isEntryOnDisk});
}

// Ends a take's processing in one of three ways: a take held since keeps its entry, one still
// unfinished goes with its audio, and for one no longer listed just the leftovers go.
void PendingRecordings::forgetUnfinished(const QUuid &id)
{
    loadFromDisk();
    Entry *entry = find(id);
    if (entry && !entry->isUnfinished) {
        // Held since. Until our folder has all of it, what it left aside stays: its journal may be
        // all there is of its audio on disk.
        if (entry->samples.empty() && entry->isEntryOnDisk)
            removeJournal(id);
        return;
    }
    removeJournal(id);
    removeEntryFile(id); // also the entry of a take dropped while it was captured
    // The WAV of a take that is not listed stays untouched, since a row already stored may name
    // it.
    if (!entry)
        return;
    if (entry->row.audioFilePath)
        QFile::remove(*entry->row.audioFilePath);
    // The entries lie in one block, so the distance from the first is the index. `entry` must not
    // be used after this.
    m_entries.removeAt(entry - m_entries.data());
}

// None both for a take that is not listed and for one whose audio is not written yet.
std::optional<QString> PendingRecordings::writtenAudio(const QUuid &id) const
{
    for (const Entry &entry : m_entries) {
        if (entry.row.id == id)
            return entry.row.audioFilePath;
    }
    return std::nullopt;
}

// Takes the entry off the list and its files off the disk but leaves the WAV, which drop() would
// delete. An id that is not listed changes nothing.
void PendingRecordings::settle(const QUuid &id)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].row.id == id) {
            removeEntryFile(id);
            removeJournal(id);
            m_entries.removeAt(i);
            return;
        }
    }
}

// Holds a finished take in place of any entry with the same id, such as the unfinished one from
// its processing. True when our folder has all of it, false when part of it is held in memory.
bool PendingRecordings::keep(const Recording &row, std::vector<float> samples)
{
    loadFromDisk();
    Entry kept{row, std::move(samples), false, false};
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].row.id == row.id)
            m_entries.removeAt(i--);
    }
    // Keeps the list oldest first, with equal times in order of arrival: among takes at 10, 20, 20
    // and 30, a new one at 20 goes in before the 30.
    const auto later = std::upper_bound(m_entries.begin(), m_entries.end(), kept, [](const Entry &a, const Entry &b) {
        return a.row.createdAt < b.row.createdAt;
    });
    Entry &entry = *m_entries.insert(later, std::move(kept));
    if (!writeOut(entry))
        return true;
    setAsideWhileHeld(entry);
    return false;
}

// Puts a copy on disk while the entry keeps its samples, so store() goes on trying to write it
// into our folder.
void PendingRecordings::setAsideWhileHeld(Entry &entry)
{
    const std::optional<QString> folder = m_setAside.acquire();
    const QString id = storeValues::idText(entry.row.id);
    if (std::optional<QString> failure = writeSetAside(entry, folder)) {
        qCWarning(lcHistory).noquote() << "[HistoryStore] Could not set aside recording held in memory:" << id << *failure;
        // The journals stay in this case, as they may hold the audio's only copy on disk.
        return;
    }
    entry.isSetAside = true;
    // The take's audio is a WAV by now, beside it or in our folder: its journal goes, wherever it
    // was kept while the take was captured.
    if (!entry.samples.empty() || entry.row.audioFilePath) {
        QFile::remove(QDir(*folder).filePath(TakeJournal::fileName(entry.row.id)));
        QFile::remove(QDir(m_folder).filePath(TakeJournal::fileName(entry.row.id)));
    }
    qCInfo(lcHistory).noquote() << "[HistoryStore] Set aside recording held in memory:" << id << "in" << *folder;
}

// Moves finished rows into the repository, oldest first, and stops at the first that cannot go in,
// so later ones do not overtake it. With A, an unfinished B, C and D, where C is refused, A is
// stored and returned, and the other three stay.
QList<Recording> PendingRecordings::store(RecordingRepository &repository)
{
    loadFromDisk();
    for (Entry &entry : m_entries) {
        if (!entry.samples.empty() || !entry.isEntryOnDisk)
            (void)writeOut(entry); // what still fails is tried again next time
    }
    QList<Recording> stored;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries[i];
        if (entry.isUnfinished)
            continue;
        // A row goes in with its audio, or not yet.
        if (!entry.samples.empty())
            break;
        // The entry file need not have been written for this: once the row is in the repository,
        // it is no longer needed.
        if (std::optional<StoreError> error = repository.insert(entry.row)) {
            // Stored before, but its file outlived the run that stored it.
            const auto isStored = repository.exists(entry.row.id);
            // If the repository cannot even say whether it has the row, the row counts as not
            // stored and is kept.
            if (!std::holds_alternative<bool>(isStored) || !std::get<bool>(isStored))
                break;
        }
        // Only after the insert: a run that ends in between leaves the entry file, and the next
        // one finds the row by exists() and clears the file then.
        removeEntryFile(entry.row.id);
        stored.append(entry.row);
        // This ends the life of `entry`, so the row was copied out first. The step back makes the
        // loop visit the entry that moves into this place.
        m_entries.removeAt(i--);
    }
    return stored;
}

// The flag beside each row is true while its text or audio is missing from our folder. A copy set
// aside does not change that.
QList<PendingRecordings::Held> PendingRecordings::held()
{
    loadFromDisk();
    QList<Held> rows;
    for (const Entry &entry : m_entries) {
        if (!entry.isUnfinished)
            rows.append({entry.row, !entry.samples.empty() || !entry.isEntryOnDisk});
    }
    return rows;
}

// Stops at the first file that cannot be written and returns why; files written before it stay in
// `folder`. A row whose WAV is gone gives its text alone.
std::optional<QString> PendingRecordings::exportHeld(const QString &folder)
{
    loadFromDisk();
    const QDir target(folder);
    for (const Entry &entry : m_entries) {
        if (entry.isUnfinished)
            continue;
        const QString name = entry.row.id.toString(QUuid::WithoutBraces).toUpper();
        if (std::optional<QString> failure =
                writeWholeFile(target.filePath(name + QStringLiteral(".txt")), entry.row.preferredText().toUtf8()))
            return failure;
        const QString audio = target.filePath(HistoryAudioFile::fileName(entry.row.id));
        if (!entry.samples.empty()) {
            const std::optional<QByteArray> bytes = HistoryAudioFile::encode(entry.samples);
            if (!bytes)
                continue; // too long for a WAV file: only its text can be kept
            if (std::optional<QString> failure = writeWholeFile(audio, *bytes))
                return failure;
        } else if (entry.row.audioFilePath && QFileInfo(*entry.row.audioFilePath).isFile()) {
            // QFile::copy() refuses to overwrite, so a file from an earlier export must go first.
            QFile::remove(audio);
            QFile source(*entry.row.audioFilePath);
            if (!source.copy(audio))
                return source.errorString();
        }
    }
    return std::nullopt;
}

// Passes over an unfinished take, whose processing is still to end through keep() or
// forgetUnfinished(). forgetAll() does the same.
void PendingRecordings::forget(const QUuid &id)
{
    loadFromDisk();
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].row.id == id && !m_entries[i].isUnfinished)
            drop(i--);
    }
}

void PendingRecordings::forgetAll()
{
    loadFromDisk();
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].isUnfinished)
            drop(i--);
    }
}

// Deletes a take for good, so every file it could be brought back from must go with the entry. The
// WAV is found by the id, not by the path the row names.
void PendingRecordings::drop(qsizetype index)
{
    // A copy, because the entry it comes from is removed below.
    const QUuid id = m_entries[index].row.id;
    removeEntryFile(id);
    QFile::remove(ownAudioPath(id));
    removeJournal(id); // else the next start would bring the deleted take back from it
    if (m_entries[index].isSetAside)
        removeSetAsideFiles(id);
    m_entries.removeAt(index);
}

void PendingRecordings::setAside()
{
    loadFromDisk();
    // The outer optional is empty until a folder was looked for, the inner one when none could be
    // had. So acquire() runs at most once, and not at all when our folder already has everything.
    std::optional<std::optional<QString>> folder; // found once, when something needs it
    // Unfinished takes are included, since their audio would be lost with the memory as well.
    for (Entry &entry : m_entries) {
        if (entry.samples.empty() && entry.isEntryOnDisk)
            continue;
        if (!folder)
            folder = m_setAside.acquire();
        const QString id = storeValues::idText(entry.row.id);
        if (std::optional<QString> failure = writeSetAside(entry, *folder))
            qCWarning(lcHistory).noquote() << "[HistoryStore] Lost recording held in memory at exit:" << id << *failure;
        else
            qCInfo(lcHistory).noquote() << "[HistoryStore] Set aside recording held in memory at exit:" << id << "in"
                                        << **folder;
    }
}

// Writes the WAV before the entry, so a failure in between does not leave a new entry that lacks
// its audio. The entry passed in stays as it is; just the copy of its row is changed for the file.
std::optional<QString> PendingRecordings::writeSetAside(const Entry &entry, const std::optional<QString> &folder)
{
    if (!folder)
        return m_setAside.fixedPath().isEmpty()
                   ? QStringLiteral("no folder to set it aside in")
                   : QStringLiteral("no folder private to this user beside ") + m_setAside.fixedPath();
    Recording row = entry.row;
    if (!entry.samples.empty()) {
        auto written = HistoryAudioFile::write(*folder, entry.samples, row.id);
        if (auto *failure = std::get_if<HistoryAudioFileError>(&written))
            return QStringLiteral("Failed to write WAV: ") + failure->message;
        row.audioFilePath.reset(); // found by its id when picked up
    }
    if (std::optional<QString> failure = writeWholeFile(QDir(*folder).filePath(fileName(row.id)), encoded(row)))
        return QStringLiteral("Failed to write pending recording: ") + *failure;
    return std::nullopt;
}

// Counts unfinished takes too, unlike held().
qsizetype PendingRecordings::count()
{
    loadFromDisk();
    return m_entries.size();
}

// Lists the WAVs of our folder with these ids as takes of their own and returns how many were
// added. Ids already listed are passed over, as are files without audio after the header.
int PendingRecordings::adoptUnnamedAudio(const QList<QUuid> &ids)
{
    loadFromDisk();
    int adopted = 0;
    for (const QUuid &id : ids) {
        if (find(id))
            continue;
        const QFileInfo audio(ownAudioPath(id));
        Recording row;
        row.id = id;
        // No entry tells when the take was made, so the file's own time stands in: its birth time,
        // or the last change where the file system does not record one.
        row.createdAt = (audio.birthTime().isValid() ? audio.birthTime() : audio.lastModified()).toUTC();
        if (adoptOwnAudio(std::move(row), "[HistoryStore] Listed recording no row named, to recognise again:"))
            ++adopted;
    }
    // adoptOwnAudio() appends, so the order by age that store() and keep() build on is restored
    // here.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry &a, const Entry &b) { return a.row.createdAt < b.row.createdAt; });
    return adopted;
}

// Unfinished takes are included; one whose audio is not written yet gives its id without a path.
QList<RecordingAudioReference> PendingRecordings::audioReferences()
{
    loadFromDisk();
    QList<RecordingAudioReference> references;
    for (const Entry &entry : m_entries)
        references.append({entry.row.id, entry.row.audioFilePath});
    return references;
}

} // namespace talvenor
