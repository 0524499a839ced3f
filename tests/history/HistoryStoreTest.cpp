#include "history/HistoryAudioFile.h"
#include "history/HistoryPreferenceKeys.h"
#include "history/HistoryRetentionPolicy.h"
#include "history/PendingRecordings.h"
#include "history/RecordingRepository.h"
#include "history/TakeJournal.h"
#include "history/support/HistoryLogCapture.h"
#include "history/support/HistoryStoreFixture.h"
#include "history/support/StoreHeldByAnotherWriter.h"
#include "platform/PrivateTemporaryDirectory.h"
#include "support/SmallFileSystem.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <functional>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace talvenor;

namespace {

// The rows of one of the store's tables; -1 when it cannot be read.
qint64 rowCount(PersistenceContainer &container, const QString &table)
{
    qint64 count = -1;
    container.perform(PersistenceContainer::Mode::read, [&](StoreSession &session) {
        StoreError error;
        const QByteArray sql = "SELECT count(*) FROM " + table.toUtf8();
        auto statement = session.prepare(sql.constData(), &error);
        if (!statement)
            return std::optional(error);
        if (statement->step() == StoreStatement::Step::row)
            count = statement->integer(0);
        return std::optional<StoreError>();
    });
    return count;
}

qint64 transcriptionResultCount(PersistenceContainer &container)
{
    return rowCount(container, QStringLiteral("TranscriptionResult"));
}

qint64 recordingCount(PersistenceContainer &container)
{
    return rowCount(container, QStringLiteral("Recording"));
}

void writeAudioStandIn(const QString &path, const QByteArray &bytes = QByteArray(64, 'w'))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class HistoryStoreTest : public talvenor::testing::HistoryStoreFixture {
protected:
    void SetUp() override { open(); }

    // The store and its folder of recordings moved onto `disk`.
    void reopenOn(const talvenor::testing::SmallFileSystem &disk)
    {
        close();
        ASSERT_TRUE(QDir(applicationFolder()).removeRecursively());
        ASSERT_TRUE(QFile::link(disk.path(), applicationFolder()));
        open();
    }

    // A row stored directly, as the launch migration carries rows over, naming `audioPath`.
    Recording insertRow(const QUuid &id, const std::optional<QString> &audioPath, const QDateTime &createdAt)
    {
        Recording row;
        row.id = id;
        row.createdAt = createdAt;
        row.originalText = QStringLiteral("carried over");
        row.audioFilePath = audioPath;
        EXPECT_FALSE(RecordingRepository(m_persistence->container()).insert(row));
        return row;
    }

    // The outcome of the queued take `take`, `text` over `samples`, saved while its folder refuses
    // it: held, the one take not saved yet.
    void expectTheOutcomeHeld(const QUuid &take, const std::vector<float> &samples, const QString &text)
    {
        RecordingDraft done = draft(text);
        done.samples = samples;
        done.takeID = take;
        EXPECT_FALSE(save(std::move(done)));
        EXPECT_TRUE(m_history->isAwaitingStore(take));
        EXPECT_EQ(m_history->unsavedTakeCount(), 1);
    }

    // Nothing of a held take is left in `aside` (the set-aside folder when empty), and no journal
    // or entry in the folder of recordings: all of it is in the store.
    void expectNothingLeftOfHeldTakes(const QString &aside = {}) const
    {
        const QDir asideFolder(aside.isEmpty() ? setAsideFolder() : aside);
        EXPECT_TRUE(asideFolder.entryList(QDir::Files).isEmpty())
            << asideFolder.entryList(QDir::Files).join(u' ').toStdString();
        EXPECT_TRUE(QDir(recordingsFolder()).entryList({QStringLiteral("*.journal"), QStringLiteral("*.pending.json")},
                                                       QDir::Files).isEmpty());
    }
};

TEST_F(HistoryStoreTest, ASavedDictationIsARowWithItsAudioFileAndAStatisticsEvent)
{
    RecordingDraft draft = HistoryStoreTest::draft(QStringLiteral("hello there"), 16000);
    draft.enhancedText = QStringLiteral("Hello there.");
    draft.sourceApp = QStringLiteral("Mail");
    draft.contextLevel = 2;
    draft.processingMode = QStringLiteral("nativeASR");
    talvenor::testing::HistoryLogCapture log;
    const std::optional<QUuid> id = save(std::move(draft));

    ASSERT_TRUE(id);
    ASSERT_EQ(m_history->recordings().size(), 1);
    const Recording recording = m_history->recordings()[0];
    EXPECT_EQ(recording.id, *id);
    EXPECT_EQ(recording.createdAt, m_clock.wallNow());
    EXPECT_EQ(recording.title, QStringLiteral("Hello there."));
    EXPECT_EQ(recording.contextLevelUsed, 2);
    EXPECT_EQ(recording.processingMode, QStringLiteral("nativeASR"));
    EXPECT_FALSE(recording.userEditedText);
    EXPECT_FALSE(recording.isRecoveredByRerecognition);
    ASSERT_TRUE(recording.audioFilePath);
    EXPECT_EQ(*recording.audioFilePath, QDir(recordingsFolder()).filePath(HistoryAudioFile::fileName(*id)));
    EXPECT_EQ(QFileInfo(*recording.audioFilePath).size(), 32044);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[HistoryStore] Saved recording: ")
                                       + id->toString(QUuid::WithoutBraces).toUpper()});

    EXPECT_EQ(m_history->dashboardStatsVersion(), 1);
    ASSERT_EQ(m_stats->payload().events.size(), 1);
    EXPECT_EQ(m_stats->payload().events[0].charCount, 12);
    EXPECT_EQ(m_stats->payload().events[0].sourceApp, QStringLiteral("Mail"));

    // The row reads back the same from the store.
    open();
    ASSERT_EQ(m_history->recordings().size(), 1);
    EXPECT_EQ(m_history->recordings()[0], recording);
}

TEST_F(HistoryStoreTest, SavesReturnToTheCallerAtOnceAndLandInTheOrderTheyWereMade)
{
    m_clock.advance(std::chrono::seconds(1));
    QCoro::Task<std::optional<QUuid>> first = m_history->saveRecording(draft(QStringLiteral("first"), 16000 * 60));
    m_clock.advance(std::chrono::seconds(1));
    QCoro::Task<std::optional<QUuid>> second = m_history->saveRecording(draft(QStringLiteral("second")));
    // The statistics are counted at once; the rows come once the writer is done.
    EXPECT_EQ(m_history->dashboardStatsVersion(), 2);
    EXPECT_FALSE(first.isReady());
    EXPECT_TRUE(m_history->recordings().isEmpty());

    const std::optional<QUuid> firstId = QCoro::waitFor(std::move(first));
    const std::optional<QUuid> secondId = QCoro::waitFor(std::move(second));
    ASSERT_TRUE(firstId && secondId);
    ASSERT_EQ(m_history->recordings().size(), 2);
    EXPECT_EQ(m_history->recordings()[0].id, *secondId);
    EXPECT_EQ(m_history->recordings()[1].id, *firstId);
}

TEST_F(HistoryStoreTest, TitlesAndCountsAreInCharactersAsAReaderSeesThem)
{
    // A letter with a combining mark and a toned emoji are one character each.
    const QString long60 = QString(48, u'a') + QStringLiteral("e\u0301") + QStringLiteral("\U0001F44D\U0001F3FD")
                           + QString(10, u'b');
    RecordingDraft emptyEnhanced = draft(QStringLiteral("spoken words"), 0);
    emptyEnhanced.enhancedText = QString();

    const auto first = save(draft(long60));
    const auto second = save(std::move(emptyEnhanced));
    EXPECT_EQ(row(*first)->title, QString(48, u'a') + QStringLiteral("e\u0301") + QStringLiteral("\U0001F44D\U0001F3FD"));
    EXPECT_EQ(m_stats->payload().events[0].charCount, 60);
    EXPECT_EQ(row(*second)->title, QString());
    EXPECT_EQ(m_stats->payload().events[1].charCount, 0);
    // Without samples there is no file.
    EXPECT_FALSE(row(*second)->audioFilePath);
    EXPECT_EQ(audioFiles().size(), 1);
}

// The folder of recordings is a file: neither the audio nor the row's file can be written.
TEST_F(HistoryStoreTest, ATakeWhoseAudioCannotBeWrittenIsHeldInMemoryListedAndStoredWithItOnceItCan)
{
    QDir().mkpath(applicationFolder());
    QFile blocker(recordingsFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    talvenor::testing::HistoryLogCapture log;
    QSignalSpy told(m_history.get(), &HistoryStore::recordingSaveFailed);
    EXPECT_FALSE(save(draft(QStringLiteral("words"))));
    const QStringList failures = log.linesStartingWith(QStringLiteral("[HistoryStore] Failed to write WAV: "));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_FALSE(failures[0].contains(QStringLiteral("Unknown error"))) << failures[0].toStdString();

    // Its text stays listed, and the user hears that it lives in memory only.
    ASSERT_EQ(m_history->recordings().size(), 1);
    const Recording held = m_history->recordings()[0];
    EXPECT_EQ(held.originalText, QStringLiteral("words"));
    EXPECT_TRUE(m_history->isAwaitingStore(held.id));
    EXPECT_EQ(m_history->unsavedTakeCount(), 1);
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0][0].value<HeldTakeKeeping>(), HeldTakeKeeping::inMemory);
    // The disk has room: what refuses the take is the folder, and that is what the user hears.
    EXPECT_EQ(told[0][1].value<HeldTakeCause>(), HeldTakeCause::notWritable);
    EXPECT_EQ(m_history->heldTakesCause(), HeldTakeCause::notWritable);

    // Saved elsewhere on request: its text and its whole recording.
    QTemporaryDir elsewhere;
    EXPECT_EQ(m_history->saveHeldTakesTo(elsewhere.path()), std::nullopt);
    const QString name = held.id.toString(QUuid::WithoutBraces).toUpper();
    QFile text(QDir(elsewhere.path()).filePath(name + QStringLiteral(".txt")));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.readAll(), "words");
    EXPECT_EQ(QFileInfo(QDir(elsewhere.path()).filePath(name + QStringLiteral(".wav"))).size(), 44 + 2 * 160);

    // Once the folder can be written the next attempt stores the row with its audio.
    ASSERT_TRUE(QFile::remove(recordingsFolder()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_history->isAwaitingStore(held.id); }, 20000));
    EXPECT_EQ(m_history->unsavedTakeCount(), 0);
    open();
    ASSERT_EQ(m_history->recordings().size(), 1);
    EXPECT_EQ(m_history->recordings()[0].originalText, QStringLiteral("words"));
    ASSERT_TRUE(m_history->recordings()[0].audioFilePath);
    EXPECT_EQ(QFileInfo(*m_history->recordings()[0].audioFilePath).size(), 44 + 2 * 160);
    EXPECT_TRUE(QDir(recordingsFolder()).entryList({QStringLiteral("*.pending.json")}, QDir::Files).isEmpty());
}

TEST_F(HistoryStoreTest, TakesInMemoryOnlyAreSetAsideWholeAtAnUnaskedExitAndPickedUpAtTheNextStart)
{
    QDir().mkpath(applicationFolder());
    QFile blocker(recordingsFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const std::optional<QUuid> none = save(draft(QStringLiteral("words")));
    ASSERT_FALSE(none);
    const QUuid finished = m_history->recordings().at(0).id;
    const QUuid unfinished = QUuid::createUuid();
    m_history->keepUnfinishedTake(UnfinishedTake{unfinished, std::vector<float>(320, 0.5f), 0.02, {}});

    talvenor::testing::HistoryLogCapture log;
    m_history->setAsideUnsavedTakes();
    const QDir aside(setAsideFolder());
    for (const QUuid &id : {finished, unfinished}) {
        EXPECT_TRUE(QFileInfo(aside.filePath(PendingRecordings::fileName(id))).size() > 0);
        EXPECT_TRUE(QFileInfo(aside.filePath(HistoryAudioFile::fileName(id))).size() > 44);
    }
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] Set aside recording held in memory at exit: ")).size(), 2)
        << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(QFileInfo(setAsideFolder()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    // An entry set aside by someone else names a file of its own: only its id counts.
    const QUuid planted = QUuid::createUuid();
    const QString outside = m_dir.filePath(QStringLiteral("outside.wav"));
    writeAudioStandIn(outside);
    QFile entry(aside.filePath(PendingRecordings::fileName(planted)));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(QJsonDocument(QJsonObject{{QStringLiteral("id"), planted.toString(QUuid::WithoutBraces)},
                                          {QStringLiteral("createdAtMs"), 1000.0},
                                          {QStringLiteral("originalText"), QStringLiteral("planted")},
                                          {QStringLiteral("audioFilePath"), outside}})
                    .toJson());
    entry.close();

    close();
    ASSERT_TRUE(QFile::remove(recordingsFolder()));
    // Our own folder still has the entry written when the take's processing began.
    const QString ownAudio = QDir(recordingsFolder()).filePath(HistoryAudioFile::fileName(finished));
    writeAudioStandIn(ownAudio);
    QFile stale(QDir(recordingsFolder()).filePath(PendingRecordings::fileName(finished)));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QJsonDocument(QJsonObject{{QStringLiteral("id"), finished.toString(QUuid::WithoutBraces)},
                                          {QStringLiteral("createdAtMs"), 1000.0},
                                          {QStringLiteral("audioFilePath"), ownAudio}})
                    .toJson());
    stale.close();
    open();
    ASSERT_TRUE(row(finished));
    EXPECT_EQ(row(finished)->originalText, QStringLiteral("words"));
    ASSERT_TRUE(row(finished)->audioFilePath);
    EXPECT_EQ(QFileInfo(*row(finished)->audioFilePath).size(), 44 + 2 * 160);
    ASSERT_TRUE(row(unfinished));
    EXPECT_TRUE(row(unfinished)->isUnfinished());
    ASSERT_TRUE(row(unfinished)->audioFilePath);
    EXPECT_EQ(QFileInfo(*row(unfinished)->audioFilePath).size(), 44 + 2 * 320);
    ASSERT_TRUE(row(planted));
    EXPECT_NE(row(planted)->audioFilePath, std::optional(outside));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_FALSE(m_history->isAwaitingStore(finished));
    EXPECT_TRUE(aside.entryList(QDir::Files).isEmpty()) << aside.entryList().join(u' ').toStdString();
}

// Whatever holds the set-aside folder's fixed name in the shared temporary folder, the takes go
// into a folder private to the user, which the next start finds again: an own folder open to
// others is closed first, anything else gets a private folder under a fresh name beside it.
TEST_F(HistoryStoreTest, TakesAreSetAsideWhateverHoldsTheFixedNameAndTheNextStartFindsThem)
{
    struct Case {
        const char *name;
        std::function<void(const QString &)> spoil;
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"the name is a file", [](const QString &path) { QFile file(path); ASSERT_TRUE(file.open(QIODevice::WriteOnly)); }},
        {"an own folder open to others",
         [](const QString &path) {
             ASSERT_TRUE(QDir().mkpath(path));
             ASSERT_TRUE(QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOther | QFile::ExeOther));
         }},
        {"a link to a folder elsewhere",
         [this](const QString &path) {
             ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("elsewhere"))));
             ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("elsewhere")), path));
         }},
        {"another user's folder",
         [](const QString &path) {
             ASSERT_TRUE(QDir().mkpath(path));
             ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        close();
        QDir(recordingsFolder()).removeRecursively();
        QDir().mkpath(applicationFolder());
        QFile blocker(recordingsFolder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        open();
        c.spoil(setAsideFolder());
        talvenor::testing::HistoryLogCapture log;
        EXPECT_FALSE(save(draft(QStringLiteral("words"))));
        const QUuid held = m_history->recordings().at(0).id;
        EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] Set aside recording held in memory: ")).size(), 1)
            << log.lines().join(u'\n').toStdString();
        m_history->setAsideUnsavedTakes();
        EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] Set aside recording held in memory at exit: ")).size(), 1)
            << log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("elsewhere"))).entryList(QDir::Files).isEmpty());

        close();
        ASSERT_TRUE(QFile::remove(recordingsFolder()));
        open();
        ASSERT_TRUE(row(held));
        EXPECT_EQ(row(held)->originalText, QStringLiteral("words"));
        ASSERT_TRUE(row(held)->audioFilePath);
        EXPECT_EQ(QFileInfo(*row(held)->audioFilePath).size(), 44 + 2 * 160);
        m_history->deleteAllRecordings();
        close();
        QFile::remove(setAsideFolder());
        QDir aside(setAsideFolder());
        if (!QFileInfo(setAsideFolder()).isSymLink())
            aside.removeRecursively();
        for (const QString &fresh : QDir(m_dir.path()).entryList({QStringLiteral("set-aside.*")}, QDir::Dirs)) {
            EXPECT_TRUE(QDir(m_dir.filePath(fresh)).entryList(QDir::Files).isEmpty()) << fresh.toStdString();
            QDir(m_dir.filePath(fresh)).removeRecursively();
        }
    }
}

TEST_F(HistoryStoreTest, DeletingOrClearingHeldRowsRemovesThemWithTheirFilesForGood)
{
    const auto kept = save(draft(QStringLiteral("kept")));
    open(PersistenceContainer::Access::readOnly);
    EXPECT_FALSE(save(draft(QStringLiteral("first"))));
    EXPECT_FALSE(save(draft(QStringLiteral("second"))));
    EXPECT_FALSE(save(draft(QStringLiteral("third"))));
    const auto heldNamed = [&](const QString &text) {
        for (const Recording &recording : m_history->recordings()) {
            if (recording.preferredText() == text)
                return recording.id;
        }
        return QUuid();
    };
    const QUuid second = heldNamed(QStringLiteral("second"));
    ASSERT_FALSE(second.isNull());
    const QDir recordings(recordingsFolder());
    const auto filesOf = [&](const QUuid &id) {
        return recordings.entryList({id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".*")}, QDir::Files);
    };
    ASSERT_EQ(filesOf(second).size(), 2);

    m_history->deleteRecording(second);
    EXPECT_TRUE(heldNamed(QStringLiteral("second")).isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return filesOf(second).isEmpty(); }, 20000));
    EXPECT_TRUE(heldNamed(QStringLiteral("second")).isNull());
    EXPECT_FALSE(heldNamed(QStringLiteral("first")).isNull());

    // Clear all: the store refuses (it is read-only) but what waits outside it goes.
    m_history->deleteAllRecordings();
    EXPECT_TRUE(heldNamed(QStringLiteral("first")).isNull());
    EXPECT_TRUE(heldNamed(QStringLiteral("third")).isNull());
    // The writer removes each take's entry and then its audio: wait for both.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return recordings.entryList({QStringLiteral("*.pending.json")}, QDir::Files).isEmpty()
                && recordings.entryList({QStringLiteral("*.wav")}, QDir::Files).size() == 1;
        },
        20000))
        << recordings.entryList(QDir::Files).join(u' ').toStdString();

    // None of them comes back once the store takes rows again.
    open();
    ASSERT_EQ(m_history->recordings().size(), 1);
    EXPECT_EQ(m_history->recordings()[0].id, *kept);
}

TEST_F(HistoryStoreTest, TheRetentionPolicyComesFromTheStandardStore)
{
    struct Case {
        std::optional<int> stored;
        HistoryRetentionPolicy expected;
    };
    const Case cases[] = {{std::nullopt, HistoryRetentionPolicy::keep100},
                          {150, HistoryRetentionPolicy::keep100},
                          {100, HistoryRetentionPolicy::keep100},
                          {200, HistoryRetentionPolicy::keep200},
                          {0, HistoryRetentionPolicy::none}};
    const QString key = QLatin1String(historyPreferenceKeys::kHistoryRetentionPolicy);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.value_or(-1));
        m_standard.remove(key);
        if (c.stored)
            setRetentionPolicy(*c.stored);
        EXPECT_EQ(historyRetention::current(m_standard), c.expected);
    }
    // What the settings write to the standard store is what counts, whatever the shared store holds.
    m_standard.remove(key);
    m_shared.setValue(key, 0);
    EXPECT_EQ(historyRetention::current(m_standard), HistoryRetentionPolicy::keep100);
    for (const HistoryRetentionPolicy policy : historyRetention::kAllPolicies)
        EXPECT_EQ(historyRetention::fromStoredValue(historyRetention::rawValue(policy)), policy);
}

TEST_F(HistoryStoreTest, TheHundredAndFirstRowPushesOutTheOldestWithItsFileAndRecognitions)
{
    QList<QUuid> ids;
    for (int i = 0; i < 100; ++i)
        ids.append(*save(draft(QStringLiteral("row %1").arg(i), 16)));
    RecordingRepository repository(m_persistence->container());
    ASSERT_FALSE(repository.insertTranscriptionResult(
        ids.first(), TranscriptionResult{QUuid::createUuid(), m_clock.wallNow(), QStringLiteral("again"), {}, {}, 1}));
    m_history->fetchRecordings();
    ASSERT_EQ(row(ids.first())->transcriptionResults.size(), 1);
    const QString oldestFile = *row(ids.first())->audioFilePath;

    const auto newest = save(draft(QStringLiteral("row 100"), 16));
    const QList<Recording> &rows = m_history->recordings();
    ASSERT_EQ(rows.size(), 100);
    EXPECT_EQ(rows.first().id, *newest);
    EXPECT_EQ(rows.last().id, ids[1]);
    EXPECT_FALSE(row(ids.first()));
    EXPECT_FALSE(QFile::exists(oldestFile));
    EXPECT_EQ(audioFiles().size(), 100);
    EXPECT_EQ(transcriptionResultCount(m_persistence->container()), 0);
}

TEST_F(HistoryStoreTest, ThePolicyThatKeepsNothingCountsTheDictationAndEmptiesTheHistoryAtStart)
{
    save(draft(QStringLiteral("kept for now")));
    setRetentionPolicy(0);
    open();
    EXPECT_TRUE(m_history->recordings().isEmpty());
    EXPECT_TRUE(audioFiles().isEmpty());

    EXPECT_FALSE(save(draft(QStringLiteral("only counted"))));
    EXPECT_TRUE(m_history->recordings().isEmpty());
    EXPECT_TRUE(audioFiles().isEmpty());
    EXPECT_EQ(m_stats->payload().events.size(), 2);
    EXPECT_EQ(m_history->dashboardStatsVersion(), 1);
}

TEST_F(HistoryStoreTest, DeletingRemovesOnlyFilesInsideTheRecordingsFolder)
{
    // A row carried over from elsewhere may name any file; only our own go with the row.
    const QString foreign = m_dir.filePath(QStringLiteral("precious.wav"));
    QFile(foreign).open(QIODevice::WriteOnly);
    const QString sneaky = QDir(recordingsFolder()).filePath(QStringLiteral("../Talvenor.sqlite"));
    RecordingRepository repository(m_persistence->container());
    Recording carried;
    carried.id = QUuid::createUuid();
    carried.createdAt = m_clock.wallNow();
    carried.audioFilePath = foreign;
    Recording escaping = carried;
    escaping.id = QUuid::createUuid();
    escaping.audioFilePath = sneaky;
    ASSERT_FALSE(repository.insert(carried));
    ASSERT_FALSE(repository.insert(escaping));
    const auto own = save(draft(QStringLiteral("own")));
    const QString ownFile = *row(*own)->audioFilePath;

    talvenor::testing::HistoryLogCapture log;
    m_history->deleteRecording(carried.id);
    m_history->deleteRecording(escaping.id);
    m_history->deleteRecording(*own);
    EXPECT_TRUE(m_history->recordings().isEmpty());
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_TRUE(QFile::exists(QDir(applicationFolder()).filePath(QStringLiteral("Talvenor.sqlite"))));
    EXPECT_FALSE(QFile::exists(ownFile));

    // A row whose file is already gone deletes cleanly.
    const auto gone = save(draft(QStringLiteral("file gone")));
    QFile::remove(*row(*gone)->audioFilePath);
    m_history->deleteRecording(*gone);
    EXPECT_TRUE(m_history->recordings().isEmpty());
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("[HistoryStore] Delete error")).isEmpty());
}

TEST_F(HistoryStoreTest, EditsAndRetriesRewriteTheRowAndItsTitle)
{
    const auto id = save(draft(QStringLiteral("first words")));
    m_history->updateUserEditedText(*id, QStringLiteral("my words"));
    EXPECT_EQ(row(*id)->userEditedText, QStringLiteral("my words"));
    EXPECT_EQ(row(*id)->title, QStringLiteral("my words"));
    m_history->updateEnhancedText(*id, QStringLiteral("Polished words."));
    EXPECT_EQ(row(*id)->title, QStringLiteral("Polished words."));

    talvenor::testing::HistoryLogCapture log;
    EXPECT_TRUE(m_history->updateRecordingAfterRetry(
        *id, RecordingRetryFields{QStringLiteral("retried"), std::nullopt, QStringLiteral("stt-2"), std::nullopt, 3,
                                  std::nullopt, QStringLiteral("plainMultimodal")}));
    const Recording *retried = row(*id);
    EXPECT_EQ(retried->originalText, QStringLiteral("retried"));
    EXPECT_FALSE(retried->enhancedText);
    EXPECT_EQ(retried->title, QStringLiteral("retried"));
    EXPECT_EQ(retried->contextLevelUsed, 3);
    EXPECT_TRUE(retried->isRecoveredByRerecognition);
    EXPECT_EQ(retried->userEditedText, QStringLiteral("my words"));

    const QUuid unknown = QUuid::createUuid();
    RecordingRetryFields fields;
    fields.originalText = QStringLiteral("x");
    EXPECT_FALSE(m_history->updateRecordingAfterRetry(unknown, fields));
    EXPECT_EQ(log.lines().last(), QStringLiteral("[HistoryStore] Retry update skipped; recording not found: ")
                                      + unknown.toString(QUuid::WithoutBraces).toUpper());

    EXPECT_FALSE(m_history->applyRetryCandidate(
        HistoryRetryCandidate{QStringLiteral("candidate"), QStringLiteral("model"), QStringLiteral("nativeASR"),
                              std::nullopt, std::nullopt, std::nullopt},
        *id));
    EXPECT_EQ(row(*id)->originalText, QStringLiteral("candidate"));
    EXPECT_FALSE(row(*id)->userEditedText);
    EXPECT_EQ(row(*id)->contextLevelUsed, 0);

    m_history->deleteRecording(*id);
    HistoryRetryCandidate late;
    late.text = QStringLiteral("late");
    EXPECT_TRUE(m_history->applyRetryCandidate(late, *id));
}

TEST_F(HistoryStoreTest, OnAReadOnlyStoreEditsFailAndATakeIsKeptWithItsAudioUntilTheStoreTakesIt)
{
    const auto kept = save(draft(QStringLiteral("kept")));
    open(PersistenceContainer::Access::readOnly);
    const QList<Recording> before = m_history->recordings();
    ASSERT_EQ(before.size(), 1);

    talvenor::testing::HistoryLogCapture log;
    QSignalSpy told(m_history.get(), &HistoryStore::recordingSaveFailed);
    EXPECT_FALSE(save(draft(QStringLiteral("refused"))));
    EXPECT_FALSE(save(draft(QStringLiteral("refused too"))));
    m_history->updateUserEditedText(*kept, QStringLiteral("edit"));
    m_history->deleteRecording(*kept);

    // The stored row is untouched; the refused takes are listed meanwhile, with their texts.
    QList<Recording> stored;
    QStringList heldTexts;
    for (const Recording &recording : m_history->recordings()) {
        if (m_history->isAwaitingStore(recording.id))
            heldTexts << recording.preferredText();
        else
            stored << recording;
    }
    EXPECT_EQ(stored, before);
    EXPECT_EQ(heldTexts, (QStringList{QStringLiteral("refused too"), QStringLiteral("refused")}));
    // Both takes keep their audio and a pending row beside it: a quit loses nothing, and the
    // user hears of it once.
    EXPECT_EQ(m_history->unsavedTakeCount(), 0);
    const QStringList files = QDir(recordingsFolder()).entryList(QDir::Files);
    EXPECT_EQ(files.filter(QStringLiteral(".wav")).size(), 3) << files.join(u' ').toStdString();
    EXPECT_EQ(files.filter(QStringLiteral(".pending.json")).size(), 2) << files.join(u' ').toStdString();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0][0].value<HeldTakeKeeping>(), HeldTakeKeeping::onDisk);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] Save error: ")).size(), 2);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] Update userEditedText error: ")).size(), 1);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] Delete error: ")).size(), 1);
    // The dictations still count.
    EXPECT_EQ(m_stats->payload().events.size(), 3);

    // Once the store is writable the takes are saved at start, with their audio, in their order;
    // the refused edit and deletion never surface.
    open();
    ASSERT_EQ(m_history->recordings().size(), 3);
    EXPECT_EQ(m_history->recordings()[0].originalText, QStringLiteral("refused too"));
    EXPECT_EQ(m_history->recordings()[1].originalText, QStringLiteral("refused"));
    EXPECT_EQ(m_history->recordings()[2], before[0]);
    for (const Recording &recording : m_history->recordings()) {
        ASSERT_TRUE(recording.audioFilePath);
        EXPECT_EQ(QFileInfo(*recording.audioFilePath).size(), 364) << recording.originalText->toStdString();
    }
    EXPECT_TRUE(QDir(recordingsFolder()).entryList({QStringLiteral("*.pending.json")}, QDir::Files).isEmpty());
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] Saved pending recording: ")).size(), 2);

    // And they stay saved: nothing is stored twice at the next start.
    open();
    EXPECT_EQ(m_history->recordings().size(), 3);
}

// A take kept when its processing begins, and what becomes of it: its outcome saves the row
// over the audio already written, its release (a cancel) removes it, and a program that ends in
// between leaves it to the next start as a row whose processing did not finish.
TEST_F(HistoryStoreTest, ATakeKeptBeforeItsRequestOutlivesTheProgramAndIsSavedOnceWhenItEnds)
{
    const auto keep = [this](std::size_t samples) {
        const QUuid id = QUuid::createUuid();
        m_history->keepUnfinishedTake(UnfinishedTake{id, std::vector<float>(samples, 0.5f), samples / 16000.0,
                                                     QStringLiteral("notes")});
        bool written = false;
        m_history->whenTakesKept([&] { written = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return written; }, 20000));
        return id;
    };
    const auto audioOf = [this](const QUuid &id) {
        return QFileInfo(QDir(recordingsFolder()).filePath(HistoryAudioFile::fileName(id)));
    };

    // Ends normally: one row under the take's id, with the audio written at the start, and one
    // statistics event.
    const QUuid finished = keep(1600);
    ASSERT_TRUE(audioOf(finished).isFile());
    EXPECT_TRUE(QFileInfo::exists(QDir(recordingsFolder()).filePath(PendingRecordings::fileName(finished))));
    RecordingDraft done = draft(QStringLiteral("finished"), 1600);
    done.takeID = finished;
    EXPECT_EQ(save(std::move(done)), finished);
    m_history->releaseUnfinishedTake(finished); // what the queue does next: nothing left to let go
    // Cancelled: its files go.
    const QUuid cancelled = keep(1600);
    m_history->releaseUnfinishedTake(cancelled);
    // Cut short by the end of the program.
    const QUuid interrupted = keep(3200);
    close();
    EXPECT_TRUE(audioOf(finished).isFile());
    EXPECT_FALSE(audioOf(cancelled).exists());

    open();
    ASSERT_EQ(m_history->recordings().size(), 2);
    const Recording &recovered = *row(interrupted);
    EXPECT_TRUE(recovered.isUnfinished());
    EXPECT_EQ(recovered.sourceApp, QStringLiteral("notes"));
    EXPECT_DOUBLE_EQ(recovered.durationSeconds, 0.2);
    ASSERT_TRUE(recovered.audioFilePath);
    EXPECT_EQ(HistoryAudioFile::readSamples(*recovered.audioFilePath)->size(), 3200u);
    EXPECT_EQ(row(finished)->originalText, QStringLiteral("finished"));
    EXPECT_FALSE(row(finished)->isUnfinished());
    EXPECT_EQ(QFileInfo(*row(finished)->audioFilePath).size(), 44 + 2 * 1600);
    EXPECT_EQ(m_stats->payload().events.size(), 1);
    EXPECT_TRUE(QDir(recordingsFolder()).entryList({QStringLiteral("*.pending.json")}, QDir::Files).isEmpty());
    EXPECT_EQ(audioFiles().size(), 2);
}

// The save of the take before waits for the store (another writer holds it): the next take's
// audio is on disk all the same, and whoever waits for it is told so before that save ends.
TEST_F(HistoryStoreTest, ATakeQueuedWhileTheSaveBeforeItWaitsForTheStoreIsKeptWithoutWaitingForIt)
{
    talvenor::testing::StoreHeldByAnotherWriter holder(applicationFolder());

    QCoro::Task<std::optional<QUuid>> before = m_history->saveRecording(draft(QStringLiteral("before"), 1600));
    const QUuid next = QUuid::createUuid();
    m_history->keepUnfinishedTake(UnfinishedTake{next, std::vector<float>(1600, 0.5f), 0.1, {}});
    bool isKept = false;
    m_history->whenTakesKept([&] { isKept = true; });
    const bool isKeptWhileTheSaveWaits = QTest::qWaitFor([&] { return isKept; }, 20000) && !before.isReady();
    const QString audio = QDir(recordingsFolder()).filePath(HistoryAudioFile::fileName(next));
    const bool hasAudioWhileTheSaveWaits = QFileInfo(audio).isFile();
    holder.release();
    EXPECT_TRUE(isKeptWhileTheSaveWaits);
    EXPECT_TRUE(hasAudioWhileTheSaveWaits);

    // Both land, the take's row over the audio kept for it.
    EXPECT_TRUE(QCoro::waitFor(std::move(before)));
    RecordingDraft done = draft(QStringLiteral("next"), 1600);
    done.takeID = next;
    EXPECT_EQ(save(std::move(done)), next);
    m_history->releaseUnfinishedTake(next);
    close();
    open();
    ASSERT_EQ(m_history->recordings().size(), 2);
    ASSERT_TRUE(row(next) && row(next)->audioFilePath);
    EXPECT_EQ(*row(next)->audioFilePath, audio);
    EXPECT_EQ(row(next)->originalText, QStringLiteral("next"));
    EXPECT_TRUE(QDir(recordingsFolder()).entryList({QStringLiteral("*.pending.json")}, QDir::Files).isEmpty());
}

// Three blocks of a take as the microphone gives them, with the values the WAV clips and rounds.
std::vector<std::vector<float>> capturedBlocks()
{
    std::vector<std::vector<float>> blocks;
    for (const float level : {0.25f, -1.5f, 0.999f}) {
        std::vector<float> block(1600);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = level * float(i % 7) / 6.0f;
        blocks.push_back(std::move(block));
    }
    blocks[1][3] = std::numeric_limits<float>::quiet_NaN();
    return blocks;
}

std::vector<float> joined(const std::vector<std::vector<float>> &blocks)
{
    std::vector<float> all;
    for (const auto &block : blocks)
        all.insert(all.end(), block.begin(), block.end());
    return all;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Once its disk is full, a journal in `folder` writes on into the room it held ahead: appends
// `second` until a second finds no room there, and adds every second appended to `whole`.
void appendThroughTheRoomHeld(TakeJournal &journal, const QString &folder, const QUuid &take,
                              const std::vector<float> &second, std::vector<float> &whole)
{
    const QFileInfo file(QDir(folder).filePath(TakeJournal::fileName(take)));
    for (int i = 0; i < 100; ++i) {
        const qint64 before = QFileInfo(file.filePath()).size();
        journal.append(second);
        whole.insert(whole.end(), second.begin(), second.end());
        if (QFileInfo(file.filePath()).size() != before + 2 * qint64(second.size()))
            return;
    }
    ADD_FAILURE() << "the full disk took a hundred seconds of audio";
}

// The program ends while a take is captured: the next start lists the take as unfinished, with a
// WAV that holds, sample for sample, what a finished take's WAV holds of the audio so far.
TEST_F(HistoryStoreTest, ATakeCutShortWhileItIsCapturedIsListedAtTheNextStartWithItsAudioSoFar)
{
    // The program may also end at the take's stop, between writing its WAV and rewriting its entry
    // to name it, with the journal still there or already gone.
    enum class AtTheStop { notReached, wavWritten, wavWrittenAndJournalGone };
    struct Case {
        const char *what;
        bool endsInHalfASample;
        bool hasLostItsEntry;
        AtTheStop stop = AtTheStop::notReached;
    };
    const Case cases[] = {{"ends between samples", false, false},
                          {"ends in the middle of a sample", true, false},
                          {"its entry is gone", false, true},
                          {"ends after its WAV was written", false, false, AtTheStop::wavWritten},
                          {"ends after its WAV was written and its journal removed", false, false,
                           AtTheStop::wavWrittenAndJournalGone}};
    const std::vector<std::vector<float>> blocks = capturedBlocks();
    QList<QUuid> ids;
    for (const Case &c : cases) {
        const QUuid id = QUuid::createUuid();
        ids << id;
        std::shared_ptr<TakeJournal> journal = m_history->journalForTake(id, QStringLiteral("notes"));
        ASSERT_TRUE(journal);
        journal->begin();
        for (const auto &block : blocks)
            journal->append(block);
        journal.reset(); // the program ends here
        const QString journalPath = QDir(recordingsFolder()).filePath(TakeJournal::fileName(id));
        if (c.endsInHalfASample) {
            QFile file(journalPath);
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write("\x7f", 1);
        }
        if (c.hasLostItsEntry) {
            ASSERT_TRUE(QFile::remove(QDir(recordingsFolder()).filePath(PendingRecordings::fileName(id))));
        }
        if (c.stop != AtTheStop::notReached) {
            QFile wav(QDir(recordingsFolder()).filePath(HistoryAudioFile::fileName(id)));
            ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
            wav.write(*HistoryAudioFile::encode(joined(blocks)));
        }
        if (c.stop == AtTheStop::wavWrittenAndJournalGone) {
            ASSERT_TRUE(QFile::remove(journalPath));
        }
    }
    close();

    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_history->hasFinishedHousekeeping(); }, 20000));
    const QByteArray expected = *HistoryAudioFile::encode(joined(blocks));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const Recording *recovered = row(ids[qsizetype(i)]);
        ASSERT_TRUE(recovered);
        EXPECT_TRUE(recovered->isUnfinished());
        EXPECT_DOUBLE_EQ(recovered->durationSeconds, 0.3);
        EXPECT_EQ(recovered->sourceApp, cases[i].hasLostItsEntry ? std::nullopt : std::optional(QStringLiteral("notes")));
        ASSERT_TRUE(recovered->audioFilePath);
        EXPECT_EQ(contentsOf(*recovered->audioFilePath), expected);
    }
    EXPECT_TRUE(QDir(recordingsFolder()).entryList({QStringLiteral("*.journal")}, QDir::Files).isEmpty());
}

// Journals an earlier run left, whatever became of them: each is recovered as far as its samples
// are whole, or removed or set aside with a line in the log; none becomes a row without audio,
// and nothing outside our folder is read.
TEST_F(HistoryStoreTest, AJournalInAnyStateIsRecoveredAsFarAsItIsWholeOrSetAsideWithALogLine)
{
    enum class Left { nothing, setAside, asItWas };
    struct Case {
        const char *what;
        std::function<void(const QString &journalPath, const QByteArray &header)> spoil;
        qint64 samples; // in the recovered row; 0: no row
        const char *logLine;
        Left left = Left::nothing;
    };
    const QString outside = m_dir.filePath(QStringLiteral("someone-elses.raw"));
    writeAudioStandIn(outside, QByteArray(3200, '\x11'));
    const auto replace = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    const QByteArray pcm(200, '\x22');
    const Case cases[] = {
        {"of this version", [&](const QString &path, const QByteArray &header) { replace(path, header + pcm); }, 100,
         "[HistoryStore] Recovered recording interrupted while captured: "},
        {"of the version before, without a header", [&](const QString &path, const QByteArray &) { replace(path, pcm); },
         100, "[HistoryStore] Recovered recording interrupted while captured: "},
        {"cut off in the middle of a sample",
         [&](const QString &path, const QByteArray &header) { replace(path, header + pcm + "\x01"); }, 100,
         "[HistoryStore] Recovered recording interrupted while captured: "},
        {"0 bytes", [&](const QString &path, const QByteArray &) { replace(path, {}); }, 0,
         "[HistoryStore] Removed a recording journal without audio: "},
        {"its header alone", [&](const QString &path, const QByteArray &header) { replace(path, header); }, 0,
         "[HistoryStore] Removed a recording journal without audio: "},
        {"of a later version",
         [&](const QString &path, const QByteArray &header) {
             QByteArray later = header;
             later[4] = '\x02';
             replace(path, later + pcm);
         },
         0, "[HistoryStore] Set aside a recording journal this version cannot read: ", Left::setAside},
        {"a link to a file elsewhere",
         [&](const QString &path, const QByteArray &) {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QFile::link(outside, path));
         },
         0, nullptr, Left::asItWas},
    };
    QList<QUuid> ids;
    for (const Case &c : cases) {
        const QUuid id = QUuid::createUuid();
        ids << id;
        std::shared_ptr<TakeJournal> journal = m_history->journalForTake(id, QStringLiteral("notes"));
        journal->begin();
        journal.reset();
        const QString path = QDir(recordingsFolder()).filePath(TakeJournal::fileName(id));
        c.spoil(path, contentsOf(path));
    }
    close();

    talvenor::testing::HistoryLogCapture log;
    open();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        const QUuid id = ids[qsizetype(i)];
        const QString idText = id.toString(QUuid::WithoutBraces).toUpper();
        const Recording *recovered = row(id);
        if (c.samples > 0) {
            ASSERT_TRUE(recovered && recovered->audioFilePath);
            EXPECT_EQ(QFileInfo(*recovered->audioFilePath).size(), 44 + 2 * c.samples);
            EXPECT_EQ(recovered->sourceApp, QStringLiteral("notes"));
        } else {
            EXPECT_FALSE(recovered);
        }
        if (c.logLine) {
            EXPECT_EQ(log.lines().filter(QLatin1String(c.logLine)).filter(idText).size(), 1)
                << log.lines().join('\n').toStdString();
        }
        const QString path = QDir(recordingsFolder()).filePath(TakeJournal::fileName(id));
        EXPECT_EQ(QFileInfo(path).isSymLink() || QFileInfo::exists(path), c.left == Left::asItWas);
        EXPECT_EQ(QFileInfo::exists(path + QStringLiteral(".corrupt")), c.left == Left::setAside);
    }
    EXPECT_EQ(contentsOf(outside), QByteArray(3200, '\x11'));
}

// A take kept while it was captured ends as a take without a journal does: with the same WAV
// under the same id once it is queued, and with nothing left when it is dropped at its stop.
// Under the policy that keeps no rows nothing is kept while capturing either.
TEST_F(HistoryStoreTest, AJournalledTakeThatEndsOrIsDroppedLeavesWhatATakeWithoutOneLeaves)
{
    const std::vector<std::vector<float>> blocks = capturedBlocks();
    const auto capture = [&](const QUuid &id) {
        std::shared_ptr<TakeJournal> journal = m_history->journalForTake(id, QStringLiteral("notes"));
        EXPECT_TRUE(journal);
        if (!journal)
            return;
        journal->begin();
        for (const auto &block : blocks)
            journal->append(block);
        journal->end();
    };
    const QUuid finished = QUuid::createUuid();
    capture(finished);
    m_history->keepUnfinishedTake(UnfinishedTake{finished, joined(blocks), 0.3, QStringLiteral("notes")});
    RecordingDraft done = draft(QStringLiteral("finished"));
    done.samples = joined(blocks);
    done.takeID = finished;
    EXPECT_EQ(save(std::move(done)), finished);
    m_history->releaseUnfinishedTake(finished);
    const QUuid dropped = QUuid::createUuid();
    capture(dropped);
    m_history->releaseUnfinishedTake(dropped);
    close();

    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_history->hasFinishedHousekeeping(); }, 20000));
    ASSERT_EQ(m_history->recordings().size(), 1);
    ASSERT_TRUE(row(finished) && row(finished)->audioFilePath);
    EXPECT_EQ(row(finished)->originalText, QStringLiteral("finished"));
    EXPECT_EQ(contentsOf(*row(finished)->audioFilePath), *HistoryAudioFile::encode(joined(blocks)));
    EXPECT_EQ(QDir(recordingsFolder()).entryList(QDir::Files), QStringList{HistoryAudioFile::fileName(finished)});

    setRetentionPolicy(0);
    EXPECT_FALSE(m_history->journalForTake(QUuid::createUuid(), std::nullopt));
}

// The disk fills while a take is captured: its journal moves to the private temporary folder with
// all it held. A program that ends then leaves the whole take there for the next start; a take
// that goes on to its stop is held whole in memory as any take the full disk refuses, is stored
// once there is room, and nothing of it stays aside.
TEST_F(HistoryStoreTest, AJournalTheFullDiskRefusesGoesOnAsideWithAllItHeld)
{
    talvenor::testing::SmallFileSystem disk;
    if (const std::optional<QString> why = disk.mount(1024))
        GTEST_SKIP() << why->toStdString();
    reopenOn(disk);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<float> second(16000, 0.5f);

    for (const bool endsMidTake : {true, false}) {
        SCOPED_TRACE(endsMidTake ? "the program ends mid-take" : "the take goes on to its stop");
        const QUuid take = QUuid::createUuid();
        std::shared_ptr<TakeJournal> journal = m_history->journalForTake(take, QStringLiteral("notes"));
        journal->begin();
        journal->append(second);
        std::vector<float> whole = second;
        const QString journalPath = QDir(recordingsFolder()).filePath(TakeJournal::fileName(take));
        EXPECT_EQ(QFileInfo(journalPath).size(), TakeJournal::kHeaderSize + 2 * 16000);
        talvenor::testing::HistoryLogCapture log;
        ASSERT_TRUE(disk.fill());
        appendThroughTheRoomHeld(*journal, recordingsFolder(), take, second, whole);
        EXPECT_GT(whole.size(), 2 * second.size()) << "the journal held no room ahead";
        EXPECT_FALSE(QFileInfo::exists(journalPath));
        EXPECT_FALSE(QFileInfo::exists(QDir(recordingsFolder()).filePath(PendingRecordings::fileName(take))));
        const QString aside = QDir(setAsideFolder()).filePath(TakeJournal::fileName(take));
        EXPECT_EQ(QFileInfo(aside).size(), TakeJournal::kHeaderSize + 2 * qint64(whole.size()));
        EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] Keeping the recording while it is captured in ")).size(), 1)
            << log.lines().join('\n').toStdString();

        if (endsMidTake) {
            journal.reset();
            close();
            disk.free();
            open();
            ASSERT_TRUE(row(take) && row(take)->audioFilePath);
            EXPECT_TRUE(row(take)->isUnfinished());
            EXPECT_EQ(row(take)->sourceApp, QStringLiteral("notes"));
            EXPECT_EQ(contentsOf(*row(take)->audioFilePath), *HistoryAudioFile::encode(whole));
        } else {
            journal->end();
            m_history->keepUnfinishedTake(UnfinishedTake{take, whole, double(whole.size()) / 16000, {}});
            expectTheOutcomeHeld(take, whole, QStringLiteral("while full"));
            disk.free();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !m_history->isAwaitingStore(take); }, 20000));
            open();
            ASSERT_TRUE(row(take) && row(take)->audioFilePath);
            EXPECT_EQ(row(take)->originalText, QStringLiteral("while full"));
            EXPECT_EQ(contentsOf(*row(take)->audioFilePath), *HistoryAudioFile::encode(whole));
        }
        expectNothingLeftOfHeldTakes();
    }
    close();
    QFile::remove(applicationFolder());
}

// Neither the recordings folder nor the private temporary folder takes the journal: it stops where
// it is, and what it held is left for the next start; nothing is written any more.
TEST_F(HistoryStoreTest, AJournalNoFolderTakesStopsWithWhatItHeld)
{
    talvenor::testing::SmallFileSystem disk;
    if (const std::optional<QString> why = disk.mount(1024))
        GTEST_SKIP() << why->toStdString();
    reopenOn(disk);
    ASSERT_FALSE(HasFatalFailure());
    // The private temporary folder lies on the same full disk.
    const QUuid take = QUuid::createUuid();
    auto journal = std::make_shared<TakeJournal>(recordingsFolder(), take, QDateTime::currentDateTimeUtc(), std::nullopt,
                                                 QDir(disk.path()).filePath(QStringLiteral("tmp/Talvenor-aside")));
    journal->begin();
    const std::vector<float> second(16000, 0.5f);
    journal->append(second);
    talvenor::testing::HistoryLogCapture log;
    ASSERT_TRUE(disk.fill());
    std::vector<float> whole = second;
    appendThroughTheRoomHeld(*journal, recordingsFolder(), take, second, whole);
    journal->append(second);
    journal->end();
    const QString journalPath = QDir(recordingsFolder()).filePath(TakeJournal::fileName(take));
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] Stopped keeping the recording while it is captured: ")).size(), 1)
        << log.lines().join('\n').toStdString();
    EXPECT_GE(QFileInfo(journalPath).size(), TakeJournal::kHeaderSize + 2 * 16000);

    EXPECT_TRUE(QDir(QDir(disk.path()).filePath(QStringLiteral("tmp"))).entryList({QStringLiteral("*.journal")},
                                                                               QDir::Files).isEmpty());

    journal.reset();
    close();
    disk.free();
    open();
    ASSERT_TRUE(row(take) && row(take)->audioFilePath);
    EXPECT_GE(row(take)->durationSeconds, 1.0);
    close();
    QFile::remove(applicationFolder());
}

// The one disk that holds the recordings and the fallback folder fills while a take is captured:
// the room its journal held ahead takes the rest of the take. A program that ends mid-take leaves
// all of it to the next start, also to one on a disk still full, where the room the journal held
// takes the take's WAV; a take that goes on to its stop finds its WAV and row room on that disk in
// what the journal gives back, and is stored at once.
TEST_F(HistoryStoreTest, ATakeWhoseOnlyDiskFillsWhileItIsCapturedKeepsAllItsAudioInTheRoomItsJournalHeld)
{
    enum class End { midTakeThenRoom, midTakeStillFull, atItsStop };
    talvenor::testing::SmallFileSystem disk;
    if (const std::optional<QString> why = disk.mount(8 * 1024))
        GTEST_SKIP() << why->toStdString();
    reopenOn(disk);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<float> second(16000, 0.5f);
    std::vector<float> whole;
    for (int i = 0; i < 3; ++i)
        whole.insert(whole.end(), second.begin(), second.end());

    for (const End end : {End::midTakeThenRoom, End::midTakeStillFull, End::atItsStop}) {
        SCOPED_TRACE(end == End::midTakeThenRoom    ? "the program ends mid-take"
                     : end == End::midTakeStillFull ? "the program ends mid-take and starts on the full disk"
                                                    : "the take goes on to its stop");
        const QUuid take = QUuid::createUuid();
        auto journal = std::make_shared<TakeJournal>(recordingsFolder(), take, QDateTime::currentDateTimeUtc(),
                                                     QStringLiteral("notes"),
                                                     QDir(disk.path()).filePath(QStringLiteral("tmp/Talvenor-aside")));
        journal->begin();
        journal->append(second);
        ASSERT_TRUE(disk.fill());
        journal->append(second);
        journal->append(second);
        EXPECT_EQ(QFileInfo(QDir(recordingsFolder()).filePath(TakeJournal::fileName(take))).size(),
                  TakeJournal::kHeaderSize + 2 * qint64(whole.size()));

        if (end != End::atItsStop) {
            journal.reset();
            close();
            if (end == End::midTakeThenRoom)
                disk.free();
            open();
            ASSERT_TRUE(QTest::qWaitFor([&] { return m_history->hasFinishedHousekeeping(); }, 20000));
            ASSERT_TRUE(row(take) && row(take)->audioFilePath);
            EXPECT_TRUE(row(take)->isUnfinished());
            disk.free();
        } else {
            journal->end();
            m_history->keepUnfinishedTake(UnfinishedTake{take, whole, 3.0, QStringLiteral("notes")});
            RecordingDraft done = draft(QStringLiteral("stored on the full disk"));
            done.samples = whole;
            done.takeID = take;
            EXPECT_EQ(save(std::move(done)), take);
            EXPECT_EQ(m_history->unsavedTakeCount(), 0);
            open();
            disk.free();
            ASSERT_TRUE(row(take) && row(take)->audioFilePath);
            EXPECT_EQ(row(take)->originalText, QStringLiteral("stored on the full disk"));
        }
        EXPECT_EQ(contentsOf(*row(take)->audioFilePath), *HistoryAudioFile::encode(whole));
        expectNothingLeftOfHeldTakes();
    }
    close();
    QFile::remove(applicationFolder());
}

// The key is let go on a disk the take filled, before the journal's thread has ended its journal:
// the take's WAV is written only once the journal has given back the room it held, the one room
// the disk has for it, so the take is kept on disk rather than in memory.
TEST_F(HistoryStoreTest, ATakesWavAtItsStopIsWrittenOnceItsJournalHasGivenBackItsRoom)
{
    talvenor::testing::SmallFileSystem disk;
    if (const std::optional<QString> why = disk.mount(8 * 1024))
        GTEST_SKIP() << why->toStdString();
    reopenOn(disk);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<float> second(16000, 0.5f);
    const QUuid take = QUuid::createUuid();
    std::shared_ptr<TakeJournal> journal = m_history->journalForTake(take, QStringLiteral("notes"));
    journal->begin();
    journal->append(second);
    ASSERT_TRUE(disk.fill());
    journal->append(second);
    std::vector<float> whole = second;
    whole.insert(whole.end(), second.begin(), second.end());

    talvenor::testing::HistoryLogCapture log;
    const QString kept = QStringLiteral("[HistoryStore] Kept recording before processing: ");
    const QString inMemory = QStringLiteral("[HistoryStore] Recording in processing kept in memory only: ");
    m_history->keepUnfinishedTake(UnfinishedTake{take, whole, 2.0, QStringLiteral("notes")});
    // A moment for a WAV written too early to fail; none is written while the journal holds its room.
    EXPECT_FALSE(QTest::qWaitFor(
        [&] { return !log.linesStartingWith(kept).isEmpty() || !log.linesStartingWith(inMemory).isEmpty(); }, 1000))
        << log.lines().join('\n').toStdString();
    journal->end();
    bool isWritten = false;
    m_history->whenTakesKept([&] { isWritten = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return isWritten; }, 20000));
    EXPECT_EQ(log.linesStartingWith(kept).size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.linesStartingWith(inMemory).isEmpty()) << log.lines().join('\n').toStdString();
    EXPECT_EQ(contentsOf(QDir(recordingsFolder()).filePath(HistoryAudioFile::fileName(take))),
              *HistoryAudioFile::encode(whole));
    m_history->releaseUnfinishedTake(take);
    close();
    QFile::remove(applicationFolder());
}

// A take held once its capture ended, its folder refusing it, outlives a program that ends with
// no chance to set anything aside (a crash, a kill): before its text came back, and after its
// outcome held it and its processing let it go. The next start, with room again, stores it with
// all of its audio, and with its text where it had one; nothing of it stays aside.
TEST_F(HistoryStoreTest, ATakeHeldAfterItsStopOutlivesAKillBeforeItsTextCameBackAndAfter)
{
    enum class Refusal { folderIsAFile, diskIsFull };
    struct Case {
        const char *what;
        Refusal refusal;
        bool hasText;
    };
    // The full disk needs root to mount: last, so that a skip leaves the others run.
    const Case cases[] = {
        {"the folder is a file, killed before the text", Refusal::folderIsAFile, false},
        {"the folder is a file, killed after the text", Refusal::folderIsAFile, true},
        {"the disk fills while it is spoken, killed before the text", Refusal::diskIsFull, false},
        {"the disk fills while it is spoken, killed after the text", Refusal::diskIsFull, true},
    };
    const std::vector<float> second(16000, 0.5f);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        close();
        QFile::remove(applicationFolder());
        QDir(applicationFolder()).removeRecursively();
        talvenor::testing::SmallFileSystem disk;
        if (c.refusal == Refusal::diskIsFull) {
            if (const std::optional<QString> why = disk.mount(1024))
                GTEST_SKIP() << why->toStdString();
            reopenOn(disk);
        } else {
            ASSERT_TRUE(QDir().mkpath(applicationFolder()));
            QFile blocker(recordingsFolder());
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            open();
        }
        ASSERT_FALSE(HasFatalFailure());

        const QUuid take = QUuid::createUuid();
        std::shared_ptr<TakeJournal> journal = m_history->journalForTake(take, QStringLiteral("notes"));
        journal->begin();
        journal->append(second);
        std::vector<float> whole = second;
        if (c.refusal == Refusal::diskIsFull) {
            ASSERT_TRUE(disk.fill());
            appendThroughTheRoomHeld(*journal, recordingsFolder(), take, second, whole);
        } else {
            journal->append(second);
            whole.insert(whole.end(), second.begin(), second.end());
        }
        journal->end();
        EXPECT_EQ(QFileInfo(QDir(setAsideFolder()).filePath(TakeJournal::fileName(take))).size(),
                  TakeJournal::kHeaderSize + 2 * qint64(whole.size()));
        m_history->keepUnfinishedTake(UnfinishedTake{take, whole, double(whole.size()) / 16000, QStringLiteral("notes")});
        if (c.hasText) {
            expectTheOutcomeHeld(take, whole, QStringLiteral("held after its stop"));
            m_history->releaseUnfinishedTake(take);
        }
        close(); // its writer done, and nothing set aside at exit

        if (c.refusal == Refusal::diskIsFull)
            disk.free();
        else
            ASSERT_TRUE(QFile::remove(recordingsFolder()));
        open();
        const Recording *stored = row(take);
        ASSERT_TRUE(stored && stored->audioFilePath);
        EXPECT_FALSE(m_history->isAwaitingStore(take));
        EXPECT_EQ(stored->isUnfinished(), !c.hasText);
        EXPECT_EQ(stored->originalText,
                  c.hasText ? std::optional(QStringLiteral("held after its stop")) : std::nullopt);
        EXPECT_TRUE(stored->audioFilePath->startsWith(recordingsFolder())) << stored->audioFilePath->toStdString();
        EXPECT_EQ(contentsOf(*stored->audioFilePath), *HistoryAudioFile::encode(whole));
        expectNothingLeftOfHeldTakes();
        close();
        QFile::remove(applicationFolder());
    }
}

// However far a held take's files were written before the program ended, in our folder and
// aside, the next start makes one row of them, with the take's text and its whole audio, and
// leaves nothing of it behind.
TEST_F(HistoryStoreTest, TheNextStartMakesOneRowOfAHeldTakeFromItsFilesInOurFolderAndAside)
{
    struct Case {
        const char *what;
        bool isJournalOurs; // else aside, where the full folder moved it
        bool hasOurWav;     // written when the take was queued
        bool hasWavAside;   // written when it was held
    };
    const Case cases[] = {
        {"its journal left beside its WAV aside", false, false, true},
        {"its journal in our folder, its WAV aside", true, false, true},
        {"its WAV in our folder, its journal aside", false, true, false},
    };
    const std::vector<std::vector<float>> blocks = capturedBlocks();
    const std::optional<QString> aside = PrivateTemporaryDirectory(setAsideFolder()).acquire();
    ASSERT_TRUE(aside);
    QList<QUuid> ids;
    for (const Case &c : cases) {
        const QUuid id = QUuid::createUuid();
        ids << id;
        TakeJournal journal(c.isJournalOurs ? recordingsFolder() : *aside, id, QDateTime::currentDateTimeUtc(),
                            QStringLiteral("notes"));
        journal.begin();
        for (const auto &block : blocks)
            journal.append(block);
        journal.end();
        Recording held;
        held.id = id;
        held.createdAt = QDateTime::currentDateTimeUtc();
        held.originalText = QStringLiteral("held");
        held.sourceApp = QStringLiteral("notes");
        if (c.hasOurWav) {
            Recording queued = held;
            queued.originalText.reset();
            queued.audioFilePath = std::get<QString>(HistoryAudioFile::write(recordingsFolder(), joined(blocks), id));
            ASSERT_EQ(PendingRecordings::writeEntry(recordingsFolder(), queued), std::nullopt);
        }
        if (c.hasWavAside) {
            ASSERT_TRUE(std::holds_alternative<QString>(HistoryAudioFile::write(*aside, joined(blocks), id)));
        }
        ASSERT_EQ(PendingRecordings::writeEntry(*aside, held), std::nullopt);
    }
    close();

    open();
    const QByteArray expected = *HistoryAudioFile::encode(joined(blocks));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const Recording *stored = row(ids[qsizetype(i)]);
        ASSERT_TRUE(stored && stored->audioFilePath);
        EXPECT_FALSE(m_history->isAwaitingStore(stored->id));
        EXPECT_EQ(stored->originalText, QStringLiteral("held"));
        EXPECT_EQ(stored->sourceApp, QStringLiteral("notes"));
        EXPECT_TRUE(stored->audioFilePath->startsWith(recordingsFolder())) << stored->audioFilePath->toStdString();
        EXPECT_EQ(contentsOf(*stored->audioFilePath), expected);
    }
    EXPECT_EQ(m_history->recordings().size(), qsizetype(std::size(cases)));
    expectNothingLeftOfHeldTakes(*aside);
}

TEST_F(HistoryStoreTest, UnderThePolicyThatKeepsNoRowsNoTakeIsKeptOnDisk)
{
    setRetentionPolicy(0);
    m_history->keepUnfinishedTake(UnfinishedTake{QUuid::createUuid(), std::vector<float>(160, 0.5f), 0.01, {}});
    bool written = false;
    m_history->whenTakesKept([&] { written = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return written; }, 20000));
    EXPECT_TRUE(QDir(recordingsFolder()).entryList(QDir::Files).isEmpty());
}

// The store and its folder of recordings on a small file system that fills up.
TEST_F(HistoryStoreTest, OnAFullDiskATakeIsHeldWholeAndStoredWithItsAudioOnceThereIsRoom)
{
    talvenor::testing::SmallFileSystem disk;
    if (const std::optional<QString> why = disk.mount(1024))
        GTEST_SKIP() << why->toStdString();
    reopenOn(disk);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(save(draft(QStringLiteral("before"))));

    // The store's own side files may be empty; ours never are.
    const auto zeroByteFiles = [&] {
        QStringList empty;
        QDirIterator files(recordingsFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (QFileInfo(path).size() == 0)
                empty << path;
        }
        return empty;
    };
    ASSERT_TRUE(disk.fill());
    talvenor::testing::HistoryLogCapture log;
    QSignalSpy told(m_history.get(), &HistoryStore::recordingSaveFailed);
    const QUuid take = QUuid::createUuid();
    m_history->keepUnfinishedTake(UnfinishedTake{take, std::vector<float>(16000, 0.5f), 1.0, {}});
    RecordingDraft full = draft(QStringLiteral("while full"), 16000);
    full.takeID = take;
    EXPECT_FALSE(save(std::move(full)));
    EXPECT_EQ(zeroByteFiles(), QStringList());
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0][0].value<HeldTakeKeeping>(), HeldTakeKeeping::inMemory);
    EXPECT_EQ(told[0][1].value<HeldTakeCause>(), HeldTakeCause::noRoom);
    EXPECT_EQ(m_history->heldTakesCause(), HeldTakeCause::noRoom);
    EXPECT_TRUE(m_history->isAwaitingStore(take));
    EXPECT_EQ(row(take)->originalText, QStringLiteral("while full"));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("Unknown error"))) << line.toStdString();

    disk.free();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_history->isAwaitingStore(take); }, 20000));
    open();
    ASSERT_EQ(m_history->recordings().size(), 2);
    ASSERT_TRUE(row(take) && row(take)->audioFilePath);
    EXPECT_EQ(QFileInfo(*row(take)->audioFilePath).size(), 44 + 2 * 16000);
    EXPECT_EQ(row(take)->originalText, QStringLiteral("while full"));
    EXPECT_TRUE(QDir(recordingsFolder()).entryList({QStringLiteral("*.pending.json")}, QDir::Files).isEmpty());
    EXPECT_EQ(zeroByteFiles(), QStringList());
    close();
    QFile::remove(applicationFolder());
}

TEST_F(HistoryStoreTest, PendingRowsGoInOldestFirstWhenTheStoreTakesThemAndNeverTwice)
{
    const auto pendingRow = [this](const QString &text, int seconds) {
        Recording row;
        row.id = QUuid::createUuid();
        row.createdAt = m_clock.wallNow().addSecs(seconds);
        row.originalText = text;
        return row;
    };
    open(PersistenceContainer::Access::readOnly);
    PendingRecordings pending(recordingsFolder());
    ASSERT_TRUE(pending.keep(pendingRow(QStringLiteral("late"), 2)));
    ASSERT_TRUE(pending.keep(pendingRow(QStringLiteral("early"), 1)));
    RecordingRepository refusing(m_persistence->container());
    EXPECT_TRUE(pending.store(refusing).isEmpty());
    EXPECT_EQ(pending.count(), 2);

    // The next start finds them on disk and stores them.
    open();
    ASSERT_EQ(m_history->recordings().size(), 2);

    // The writer's own copy, stored again, finds them stored: none goes in twice.
    RecordingRepository repository(m_persistence->container());
    const QList<Recording> stored = pending.store(repository);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].originalText, QStringLiteral("early"));
    EXPECT_EQ(pending.count(), 0);
    EXPECT_EQ(recordingCount(m_persistence->container()), 2);
}

// The damaged file is kept aside, and its takes' audio with it: each comes back as a take
// whose text is not known, for Recognise again.
TEST_F(HistoryStoreTest, ADamagedStoreIsKeptAsideWithOneLogLineAndItsTakesComeBackByTheirAudio)
{
    const auto lost = save(draft(QStringLiteral("lost to damage")));
    ASSERT_TRUE(lost);
    const QString audio = QDir(recordingsFolder()).filePath(HistoryAudioFile::fileName(*lost));
    const QByteArray audioBytes = contentsOf(audio);
    close();
    const QString store = QDir(applicationFolder()).filePath(QStringLiteral("Talvenor.sqlite"));
    const QByteArray garbage = QByteArray("this was never a database").repeated(200);
    {
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(garbage);
    }
    QFile::remove(store + QStringLiteral("-wal"));

    talvenor::testing::HistoryLogCapture log;
    open();
    ASSERT_EQ(log.linesStartingWith(QStringLiteral("[PersistenceController] ")).size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("[PersistenceController] Failed to load store: ")));
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] Kept 1 audio files no row names, 1 listed again "
                                                   "to recognise: a damaged store lies set aside"))
                  .size(),
              1)
        << log.lines().join(u'\n').toStdString();
    ASSERT_EQ(m_history->recordings().size(), 1);
    EXPECT_TRUE(row(*lost) && row(*lost)->isUnfinished());
    EXPECT_EQ(row(*lost)->audioFilePath, audio);
    EXPECT_EQ(contentsOf(audio), audioBytes);
    QFile aside(store + QStringLiteral(".corrupt"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), garbage);
    // The fresh store works.
    EXPECT_TRUE(save(draft(QStringLiteral("after"))));
}

TEST_F(HistoryStoreTest, DamageBeyondTheFirstPageIsSetAsideAtOpeningAndTheNextSaveLands)
{
    for (int i = 0; i < 40; ++i)
        save(draft(QStringLiteral("row %1 ").arg(i) + QString(2000, u'x'), 16));
    close();
    const QString store = QDir(applicationFolder()).filePath(QStringLiteral("Talvenor.sqlite"));
    ASSERT_FALSE(QFile::exists(store + QStringLiteral("-wal"))); // the last close checkpoints
    QByteArray damaged;
    {
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        constexpr qint64 kPageSize = 4096;
        const qint64 pages = file.size() / kPageSize;
        ASSERT_GT(pages, 10);
        ASSERT_TRUE(file.seek(pages / 2 * kPageSize));
        file.write(QByteArray(kPageSize, '\xA5'));
        ASSERT_TRUE(file.seek(0));
        damaged = file.readAll();
    }

    talvenor::testing::HistoryLogCapture log;
    open();
    // The forty takes are listed again by their audio, to recognise.
    ASSERT_EQ(m_history->recordings().size(), 40);
    for (const Recording &recording : m_history->recordings())
        EXPECT_TRUE(recording.isUnfinished() && recording.audioFilePath);
    const auto id = save(draft(QStringLiteral("after the damage")));
    ASSERT_TRUE(id);
    ASSERT_EQ(m_history->recordings().size(), 41);
    EXPECT_EQ(row(*id)->originalText, QStringLiteral("after the damage"));
    const QStringList reported = log.linesStartingWith(QStringLiteral("[PersistenceController] Failed to load store: "));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].endsWith(QStringLiteral("; kept as ") + store + QStringLiteral(".corrupt")));
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("[HistoryStore] Save error")).isEmpty());
    QFile aside(store + QStringLiteral(".corrupt"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), damaged);

    open();
    ASSERT_EQ(m_history->recordings().size(), 41);
    EXPECT_TRUE(row(*id));
}

TEST_F(HistoryStoreTest, OpeningALongHistoryListsTheKeptRowsAtOnceAndPrunesItOffTheMainThread)
{
    constexpr int kRows = 10000;
    QList<QUuid> ids;
    const QDateTime start = m_clock.wallNow().addDays(-30);
    for (int i = 0; i < kRows; ++i) {
        ids.append(QUuid::createUuid());
        const QString file = QDir(recordingsFolder()).filePath(HistoryAudioFile::fileName(ids.last()));
        writeAudioStandIn(file);
        insertRow(ids.last(), file, start.addSecs(i));
    }
    close();

    // Another writer holds the store, so a pruning on this thread could not even begin.
    talvenor::testing::StoreHeldByAnotherWriter holder(applicationFolder());

    startOpening();
    const QList<Recording> listed = m_history->recordings();
    const qint64 storedWhileHeld = recordingCount(m_persistence->container());
    holder.release();
    ASSERT_EQ(listed.size(), 100);
    EXPECT_EQ(listed.first().id, ids.last());
    EXPECT_EQ(listed.last().id, ids[kRows - 100]);
    EXPECT_EQ(storedWhileHeld, kRows);

    ASSERT_TRUE(QTest::qWaitFor([&] { return recordingCount(m_persistence->container()) == 100; }, 30000));
    waitForHousekeeping();
    EXPECT_EQ(m_history->recordings().size(), 100);
    EXPECT_EQ(audioFiles().size(), 100);
    EXPECT_TRUE(QFile::exists(QDir(recordingsFolder()).filePath(HistoryAudioFile::fileName(ids.last()))));
    EXPECT_FALSE(QFile::exists(QDir(recordingsFolder()).filePath(HistoryAudioFile::fileName(ids.first()))));
}

TEST_F(HistoryStoreTest, ACarriedOverRowFindsItsAudioInOurFolderByItsIdAndTakesItAlongWhenDeleted)
{
    // The row still names the older installation's folder; the launch migration copied the
    // file into ours under the same name.
    const QUuid id = QUuid::createUuid();
    const QString legacyFile = m_dir.filePath(QStringLiteral("legacy/Recordings/") + HistoryAudioFile::fileName(id));
    writeAudioStandIn(legacyFile);
    insertRow(id, legacyFile, m_clock.wallNow());
    const QString ownCopy = QDir(recordingsFolder()).filePath(HistoryAudioFile::fileName(id));
    writeAudioStandIn(ownCopy);
    open();

    ASSERT_TRUE(row(id));
    EXPECT_EQ(row(id)->audioFilePath, ownCopy);
    m_history->deleteRecording(id);
    EXPECT_FALSE(row(id));
    EXPECT_FALSE(QFile::exists(ownCopy));
    // The older installation's own file is not ours to delete.
    EXPECT_TRUE(QFile::exists(legacyFile));
}

// Only the program's own files go: WAVs named by a take's id that no row names. Anything else in
// the folder is someone else's, and a link to a WAV of ours is not ours to follow.
TEST_F(HistoryStoreTest, AtStartOnlyOurOwnWavFilesNoRowNamesAreRemovedUnlessADamagedStoreLiesAside)
{
    const auto own = save(draft(QStringLiteral("own")));
    // Carried over under a name of the older installation, not its id.
    const QString legacyName = QStringLiteral("take-0001.wav");
    const QUuid legacyId = QUuid::createUuid();
    insertRow(legacyId, m_dir.filePath(QStringLiteral("legacy/Recordings/") + legacyName), m_clock.wallNow());
    const QDir folder(recordingsFolder());
    writeAudioStandIn(folder.filePath(legacyName));
    const QUuid orphanId = QUuid::createUuid();
    const QString orphan = folder.filePath(HistoryAudioFile::fileName(orphanId));
    const QString lowerCase = folder.filePath(HistoryAudioFile::fileName(QUuid::createUuid()).toLower());
    const QString shouting = folder.filePath(QStringLiteral("LEFT-BEHIND.WAV"));
    const QString notAudio = folder.filePath(QStringLiteral("notes.txt"));
    for (const QString &path : {orphan, lowerCase, shouting, notAudio})
        writeAudioStandIn(path);
    const QString usersFile = m_dir.filePath(QStringLiteral("my-own-song.wav"));
    writeAudioStandIn(usersFile);
    const QString linked = folder.filePath(HistoryAudioFile::fileName(QUuid::createUuid()));
    ASSERT_TRUE(QFile::link(usersFile, linked));

    talvenor::testing::HistoryLogCapture log;
    open();
    QStringList kept = audioFiles();
    kept.sort();
    QStringList expected{HistoryAudioFile::fileName(*own), legacyName, QFileInfo(lowerCase).fileName(),
                         QFileInfo(shouting).fileName(), QStringLiteral("notes.txt"), QFileInfo(linked).fileName()};
    expected.sort();
    EXPECT_EQ(kept, expected);
    EXPECT_TRUE(QFile::exists(usersFile));
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] Removed 1 audio files no row names")).size(), 1);
    ASSERT_EQ(m_history->recordings().size(), 2);
    EXPECT_EQ(row(legacyId)->audioFilePath, folder.filePath(legacyName));

    // A store set aside may yet give its rows back, and they need their audio: it is kept and
    // listed again, to recognise.
    writeAudioStandIn(QDir(applicationFolder()).filePath(QStringLiteral("Talvenor.sqlite.corrupt")));
    writeAudioStandIn(orphan);
    open();
    EXPECT_TRUE(QFile::exists(orphan));
    ASSERT_TRUE(row(orphanId));
    EXPECT_TRUE(row(orphanId)->isUnfinished());
    EXPECT_EQ(row(orphanId)->audioFilePath, orphan);
    EXPECT_EQ(m_history->recordings().size(), 3);
}

// A store file that holds nothing of ours (emptied by a crash or a full disk, or another
// program's database) opens as a new store: every take's audio stays and comes back as a take
// to recognise again, and the other program's data stays as it was.
TEST_F(HistoryStoreTest, AnEmptyOrForeignStoreKeepsEveryWavAndListsItsTakesToRecogniseAgain)
{
    const QString store = QDir(applicationFolder()).filePath(QStringLiteral("Talvenor.sqlite"));
    struct Case {
        const char *what;
        bool isForeign;
        bool keepsNoRows;
    };
    for (const Case &c : {Case{"an empty file", false, false}, Case{"another program's database", true, false},
                          Case{"an empty file under the policy that keeps no rows", false, true}}) {
        SCOPED_TRACE(c.what);
        setRetentionPolicy(100);
        open();
        m_history->deleteAllRecordings();
        QMap<QUuid, QByteArray> audio;
        for (int take = 0; take < 3; ++take) {
            const auto id = save(draft(QStringLiteral("take %1").arg(take), 160 + 16 * take));
            ASSERT_TRUE(id);
            audio.insert(*id, contentsOf(QDir(recordingsFolder()).filePath(HistoryAudioFile::fileName(*id))));
        }
        close();
        for (const char *side : {"-wal", "-shm"})
            QFile::remove(store + QLatin1String(side));
        ASSERT_TRUE(QFile::remove(store));
        if (c.isForeign) {
            sqlite3 *other = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(store).constData(), &other), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(other, "CREATE TABLE Contact (name TEXT); INSERT INTO Contact VALUES ('Ada')",
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(other);
        } else {
            QFile empty(store);
            ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        }
        if (c.keepsNoRows)
            setRetentionPolicy(0);

        talvenor::testing::HistoryLogCapture log;
        open();
        for (auto it = audio.cbegin(); it != audio.cend(); ++it)
            EXPECT_EQ(contentsOf(QDir(recordingsFolder()).filePath(HistoryAudioFile::fileName(it.key()))), it.value());
        if (c.keepsNoRows) {
            EXPECT_TRUE(m_history->recordings().isEmpty());
            EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] Kept 3 audio files no row names: the store is new"))
                          .size(),
                      1)
                << log.lines().join(u'\n').toStdString();
            continue;
        }
        EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] Kept 3 audio files no row names, 3 listed "
                                                       "again to recognise: the store is new"))
                      .size(),
                  1)
            << log.lines().join(u'\n').toStdString();
        ASSERT_EQ(m_history->recordings().size(), 3);
        for (auto it = audio.cbegin(); it != audio.cend(); ++it) {
            const Recording *listed = row(it.key());
            ASSERT_TRUE(listed);
            EXPECT_TRUE(listed->isUnfinished());
            EXPECT_EQ(listed->audioFilePath, QDir(recordingsFolder()).filePath(HistoryAudioFile::fileName(it.key())));
            EXPECT_NEAR(listed->durationSeconds, double(it.value().size() - 44) / 2 / 16000, 1e-9);
        }
        if (c.isForeign) {
            EXPECT_EQ(rowCount(m_persistence->container(), QStringLiteral("Contact")), 1);
        }
        // They are rows of the store now: the next start finds nothing to list or remove.
        open();
        EXPECT_EQ(recordingCount(m_persistence->container()), 3);
        EXPECT_EQ(audioFiles().size(), 3);
    }
}

// A "Recordings" folder that is a link to the user's own folder: the housekeeping takes nothing
// from it, neither the user's files nor a WAV named like ours.
TEST_F(HistoryStoreTest, ALinkedRecordingsFolderLosesNothingAtStart)
{
    const auto own = save(draft(QStringLiteral("own")));
    close();
    const QString music = m_dir.filePath(QStringLiteral("Music"));
    ASSERT_TRUE(QDir().rename(recordingsFolder(), music));
    ASSERT_TRUE(QFile::link(music, recordingsFolder()));
    const QDir users(music);
    const QString namedLikeOurs = users.filePath(HistoryAudioFile::fileName(QUuid::createUuid()));
    for (const QString &path : {users.filePath(QStringLiteral("my-own-song.wav")),
                                users.filePath(QStringLiteral("interview.wav")), namedLikeOurs})
        writeAudioStandIn(path);
    const QStringList before = users.entryList(QDir::Files, QDir::Name);

    talvenor::testing::HistoryLogCapture log;
    open();
    EXPECT_EQ(users.entryList(QDir::Files, QDir::Name), before);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] Left the audio files no row names alone: the folder "))
                  .size(),
              1)
        << log.lines().join(u'\n').toStdString();
    ASSERT_TRUE(row(*own) && row(*own)->audioFilePath);
    EXPECT_TRUE(QFileInfo(*row(*own)->audioFilePath).isFile());
}

} // namespace
