// A take outlives what can happen to the program and to its disk: the real program killed while
// the provider has not answered leaves the take to its next start, which recognises it again; and
// with the data folder on a small file system that fills up, a take stays reachable, a quit asks
// first, and the take is stored with its audio once there is room, with no empty file on the way;
// and on the roads whose audio leaves while the user speaks (the managed service's pieces, the
// realtime recognition's stream), the program killed mid-take leaves the take to its next start too.
#include "fakes/EnrolledInstallation.h"
#include "fakes/FakeFunASRServer.h"
#include "fakes/FakeManagedBackend.h"
#include "providers/MultimodalConfigCoding.h"
#include "providers/ProviderKinds.h"
#include "providers/ProviderPreferenceKeys.h"
#include "support/DesktopTray.h"
#include "support/SmallFileSystem.h"

#include "HistoryTabFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

constexpr int kTakeSeconds = 60;
const QString kUnfinishedNote = QStringLiteral(
    "Talvenor ended before this dictation was recognised. Its recording is kept: Recognise again gives its text.");
const QString kHeldSentence =
    QStringLiteral("This dictation could not be saved: there is no room on the disk. Its text and recording are kept "
                   "in History while Talvenor runs, and saved as soon as there is room.");
const QString kHeldUnwritableSentence =
    QStringLiteral("This dictation could not be saved: the folder of the recordings cannot be written to. Its text and "
                   "recording are kept in History while Talvenor runs, and saved as soon as the folder takes them.");

// The program's temporary folder is the test's own while it lives, so no other run picks a take
// up, and the shared one is the program's again afterwards, however the test ends.
class OwnTemporaryFolder {
public:
    explicit OwnTemporaryFolder(const QString &parent)
        : m_path(QDir(parent).filePath(QStringLiteral("tmp"))), m_previous(qgetenv("TMPDIR"))
    {
        QDir().mkpath(m_path);
        qputenv("TMPDIR", QFile::encodeName(m_path));
    }
    ~OwnTemporaryFolder()
    {
        qputenv("TMPDIR", m_previous);
        QDir(m_path).removeRecursively();
    }
    OwnTemporaryFolder(const OwnTemporaryFolder &) = delete;
    OwnTemporaryFolder &operator=(const OwnTemporaryFolder &) = delete;

    const QString &path() const { return m_path; }

    // The names of the files anywhere below it that hold something.
    QStringList filesWithContent() const
    {
        QStringList names;
        QDirIterator files(m_path, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            if (QFileInfo(file).size() > 0)
                names << QFileInfo(file).fileName();
        }
        return names;
    }
    bool isEmpty() const { return !QDirIterator(m_path, QDir::Files, QDirIterator::Subdirectories).hasNext(); }

private:
    QString m_path;
    QByteArray m_previous;
};

class KeptTakes : public HistoryTab {
protected:
    static QString recordingsFolder()
    {
        return QDir(applicationFolder()).filePath(QStringLiteral("Recordings"));
    }

    // Our files in the folder of recordings that are empty: never any.
    static QStringList emptyFiles()
    {
        QStringList empty;
        QDirIterator files(recordingsFolder(), QDir::Files | QDir::Hidden);
        while (files.hasNext()) {
            const QString path = files.next();
            if (QFileInfo(path).size() == 0)
                empty << path;
        }
        return empty;
    }

    bool isShown(const LaunchedProgram &program, const QString &name)
    {
        return waitForShown(program.processId(), [&](const ShownAccessible &o) { return o.name == name; }).has_value();
    }

    // The program's data folder is `target` (a folder on a small disk) from its next start: the
    // folder's place holds a link there.
    void putTheDataFolderAt(const QString &target)
    {
        const QString folder = applicationFolder();
        // The link first, so that removing the folder never empties the folder it led to.
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
        ASSERT_TRUE(QFile::link(target, folder));
    }

    // The data folder on `disk`, a first take stored, then the disk filled and a second take,
    // `heldText`, held in memory with the capsule saying so.
    void holdATakeOnAFullDisk(SmallFileSystem &disk, const QString &heldText)
    {
        putTheDataFolderAt(disk.path());
        ASSERT_FALSE(HasFatalFailure());
        m_provider.queueAnswer(FakeProviderAnswer::text({QStringLiteral("Saved before the disk filled")}));
        m_provider.queueAnswer(FakeProviderAnswer::text({heldText}));
        startOverAField();
        ASSERT_FALSE(HasFatalFailure());
        speak(2);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(m_program.waitForLine(QRegularExpression(R"(\[HistoryStore\] Saved recording: )"), kHistoryTimeoutMs))
            << m_program.output().toStdString();
        ASSERT_TRUE(disk.fill());
        ASSERT_FALSE(m_field.activate().isEmpty());
        speak(2);
        ASSERT_FALSE(HasFatalFailure());
        // The capsule says what happened: nothing of it could be written.
        ASSERT_TRUE(isShown(m_program, kHeldSentence)) << m_program.output().toStdString();
    }

    // Holds the hotkey down and, once the take has started, plays m_words into the microphone from
    // `firstFrame`, the microphone's frame at that moment.
    void holdTheHotkeyAndSpeak(qint64 &firstFrame)
    {
        const QLatin1StringView started{"[App] Recording started after first audio buffer"};
        ASSERT_TRUE(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_program.output().contains(started); }, kHistoryTimeoutMs))
            << m_program.output().toStdString();
        firstFrame = m_microphone->framesWritten();
        m_words->play(firstFrame);
    }

    // Holds the hotkey and speaks m_words; once `hasLeft` holds (the take's audio has reached its
    // service) or the words have long ended, kills the program with the hotkey still down.
    // Whether `hasLeft` held.
    bool killWhileSpeaking(const std::function<bool()> &hasLeft)
    {
        qint64 firstFrame = 0;
        holdTheHotkeyAndSpeak(firstFrame); // on a failure, the program is still killed
        const bool left = QTest::qWaitFor(hasLeft, kHistoryTimeoutMs + int(m_words->size() * 1000 / kHistoryMicRate));
        EXPECT_EQ(::kill(pid_t(m_program.processId()), SIGKILL), 0);
        m_program.stop();
        runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")});
        EXPECT_FALSE(m_program.output().contains(QStringLiteral("[App] Queued recording"))) << "the take ended before the kill";
        EXPECT_TRUE(storedRows().isEmpty());
        return left;
    }

    // Started again, the program lists the killed take as one whose processing did not finish;
    // Recognise again and Use new text store `text` for it, with more than a second of audio, and
    // nothing else of the take is left in the folder.
    void recogniseTheKilledTakeAfterARestart(const QString &text)
    {
        LaunchedProgram restarted;
        ASSERT_TRUE(restarted.start());
        openHistoryTab(restarted);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(isShown(restarted, kUnfinishedNote)) << shownNames(restarted).toStdString() << "\n"
                                                         << restarted.output().toStdString();
        recogniseAgainAndAdopt(restarted, [](const ShownAccessible &o) { return o.name == kUnfinishedNote; });
        ASSERT_FALSE(HasFatalFailure()) << restarted.output().toStdString();
        EXPECT_TRUE(isShown(restarted, text));

        const QList<Recording> rows = storedRows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].preferredText(), text);
        ASSERT_TRUE(rows[0].audioFilePath);
        EXPECT_GT(QFileInfo(*rows[0].audioFilePath).size(), 44 + 2 * 16000);
        EXPECT_TRUE(QDir(recordingsFolder()).entryList({QStringLiteral("*.pending.json"), QStringLiteral("*.journal")},
                                                       QDir::Files).isEmpty());
        EXPECT_EQ(emptyFiles(), QStringList());
        ASSERT_TRUE(restarted.stop()) << restarted.output().toStdString();
    }

    // Two phrases with a pause between them, in the microphone.
    void holdTwoPhrases()
    {
        std::vector<float> phrases = spokenPhrases(
            m_folder.path(), {QStringLiteral("Good morning everyone"), QStringLiteral("The meeting starts at noon")},
            kHistoryMicRate, 1.4);
        ASSERT_FALSE(phrases.empty()) << "espeak-ng and sox made no speech";
        m_words.emplace(std::move(phrases));
    }

    // The tray's Quit, which asks about the takes in memory; the button `answer` of its question.
    void quitFromTrayAnswering(const QString &answer)
    {
        const std::optional<QPoint> icon = trayIconCentre();
        ASSERT_TRUE(icon) << "no tray";
        ASSERT_TRUE(runXdotool({QStringLiteral("mousemove"), QString::number(icon->x()), QString::number(icon->y()),
                                QStringLiteral("click"), QStringLiteral("3")}));
        // Quit is the menu's last entry: Up from the top wraps round to it.
        QTest::qWait(1500);
        ASSERT_TRUE(runXdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")}));
        ASSERT_TRUE(isShown(m_program, QStringLiteral("Some dictations are not saved yet"))) << shownNames().toStdString();
        const std::optional<ShownAccessible> button = waitForShown(
            m_program.processId(), [&](const ShownAccessible &o) { return o.name == answer; });
        ASSERT_TRUE(button) << shownNames().toStdString();
        ASSERT_TRUE(clickAt(button->frame.center()));
    }
};

TEST_F(KeptTakes, AProgramKilledWhileTheRequestIsUnansweredLeavesTheTakeToRecogniseAgainAtTheNextStart)
{
    m_provider.queueAnswer(FakeProviderAnswer::of(FakeProviderAnswer::Fault::hold));
    m_provider.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("Recognised after the restart")}));
    startOverAField();
    ASSERT_FALSE(HasFatalFailure());
    speak(kTakeSeconds);
    ASSERT_FALSE(HasFatalFailure());

    // The take's request is held; by then its audio is on disk, whole.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_provider.requests().isEmpty(); }, kHistoryTimeoutMs))
        << m_program.output().toStdString();
    const QRegularExpressionMatch kept =
        QRegularExpression(R"(\[HistoryStore\] Kept recording before processing: ([0-9A-F-]{36}))")
            .match(m_program.output());
    ASSERT_TRUE(kept.hasMatch()) << m_program.output().toStdString();
    const QFileInfo audio(QDir(recordingsFolder()).filePath(kept.captured(1) + QStringLiteral(".wav")));
    const qint64 takeBytes = 44 + 2 * 16000 * qint64(kTakeSeconds);
    EXPECT_GT(audio.size(), takeBytes - 2 * 16000) << audio.filePath().toStdString();
    ASSERT_EQ(::kill(pid_t(m_program.processId()), SIGKILL), 0);
    m_program.stop();
    EXPECT_TRUE(storedRows().isEmpty());

    // The next start lists it as a take whose processing did not finish, with its audio.
    LaunchedProgram restarted;
    ASSERT_TRUE(restarted.start());
    openHistoryTab(restarted);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(isShown(restarted, kUnfinishedNote)) << shownNames(restarted).toStdString();
    recogniseAgainAndAdopt(restarted, [](const ShownAccessible &o) { return o.name == kUnfinishedNote; });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(isShown(restarted, QStringLiteral("Recognised after the restart")));

    // The whole take went to the provider again, and the row keeps its audio.
    ASSERT_EQ(m_provider.receivedSamples().size(), 2);
    EXPECT_EQ(m_provider.receivedSamples()[1].size(), m_provider.receivedSamples()[0].size());
    const QList<Recording> rows = storedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].preferredText(), QStringLiteral("Recognised after the restart"));
    ASSERT_TRUE(rows[0].audioFilePath);
    EXPECT_EQ(QFileInfo(*rows[0].audioFilePath).size(), audio.size());
    EXPECT_TRUE(QDir(recordingsFolder()).entryList({QStringLiteral("*.pending.json")}, QDir::Files).isEmpty());
    ASSERT_TRUE(restarted.stop()) << restarted.output().toStdString();
}

// The installation's default road cuts a take at pauses and sends each piece at once. Killed
// while the hotkey is still down, after the first piece left, the program leaves the take to its
// next start, whose History lists it with the audio captured until then and recognises it again.
TEST_F(KeptTakes, AProgramKilledWhileASegmentedTakeIsSpokenLeavesTheTakeToRecogniseAgainAtTheNextStart)
{
    FakeManagedBackend backend;
    ASSERT_TRUE(backend.start());
    int pieces = 0;
    const auto answer = [](const QString &text) {
        return FakeManagedBackend::Answer{
            200, QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson(QJsonDocument::Compact)};
    };
    backend.setRoute("POST", QStringLiteral("/v1/audio/transcriptions"), [&](const FakeHttpRequest &) {
        ++pieces;
        return answer(QStringLiteral("Recognised after the restart"));
    });
    // Recognise again streams the whole recording.
    int retries = 0;
    backend.setRoute("POST", QStringLiteral("/v1/audio/transcriptions/stream"), [&](const FakeHttpRequest &) {
        ++retries;
        return FakeManagedBackend::Answer{200, "event: delta\ndata: {\"text\":\"Recognised after the restart\"}\n\n"};
    });
    backend.setRoute("POST", QStringLiteral("/v1/text/completions"),
                     [&](const FakeHttpRequest &) { return answer(QStringLiteral("Recognised after the restart")); });
    const std::optional<QByteArray> publicKey = enrolInstallation(m_keyringOwner, QByteArrayLiteral("INSTALL-KEPT-TAKE"));
    ASSERT_TRUE(publicKey.has_value()) << "the keyring refused the installation";
    backend.setPublicKey(*publicKey);
    qputenv("TALVENOR_BFF_BASE_URL", (backend.baseUrl() + QStringLiteral("/")).toUtf8());
    qputenv("TALVENOR_BFF_AUDIENCE", "aud");
    qputenv("TALVENOR_BFF_ENVIRONMENT", "staging");
    configure();
    ASSERT_FALSE(HasFatalFailure());
    PreferenceStore shared(LaunchedProgram::sharedPreferencesPath());
    ASSERT_TRUE(shared.setValue(QString::fromLatin1(providerPreferenceKeys::kMultimodalConfig),
                                MultimodalConfigCoding::installationDefaultData()));
    holdTwoPhrases();
    ASSERT_FALSE(HasFatalFailure());
    launchOverAField();
    ASSERT_FALSE(HasFatalFailure());

    const bool pieceLeft = killWhileSpeaking([&] { return pieces > 0; });
    ASSERT_TRUE(pieceLeft) << "no piece of the take left while it was spoken\n" << m_program.output().toStdString();
    ASSERT_FALSE(HasFatalFailure());

    // The row keeps the audio captured up to the kill: at least the first phrase and its pause.
    recogniseTheKilledTakeAfterARestart(QStringLiteral("Recognised after the restart"));
    EXPECT_EQ(retries, 1);
    qunsetenv("TALVENOR_BFF_BASE_URL");
    qunsetenv("TALVENOR_BFF_AUDIENCE");
    qunsetenv("TALVENOR_BFF_ENVIRONMENT");
}

// On the realtime route the take's audio streams to the recognition socket while the user
// speaks. Killed with the hotkey down after audio reached the service, the program has kept at
// least what left; its next start lists the take, and Recognise again sends that whole audio to
// the realtime service once more.
TEST_F(KeptTakes, AProgramKilledWhileARealtimeTakeStreamsLeavesTheTakeToRecogniseAgainAtTheNextStart)
{
    FakeFunASRServer realtime;
    ASSERT_TRUE(realtime.start());
    // Audio flows once the task has started; the take itself is never answered.
    realtime.setScript({FakeFunASRScript::Start::answer, {}, FakeFunASRScript::Ending::silent, {}});
    qputenv("TALVENOR_DASHSCOPE_SOCKET_URL", realtime.baseUrl().toUtf8());
    // Nothing else of DashScope's is asked for (the glossary is empty); were it, it finds nobody.
    qputenv("TALVENOR_DASHSCOPE_SERVICE_URL", "http://127.0.0.1:9");
    configure();
    ASSERT_FALSE(HasFatalFailure());
    MultimodalConfig config;
    config.transcriptionRoute = TranscriptionRoute::customProvider;
    config.speechRecognition = {MultimodalProvider::dashscope, multimodalProvider::defaultEndpoint(MultimodalProvider::dashscope),
                                QStringLiteral("fun-asr-realtime-2026-02-28"), {}};
    ASSERT_TRUE(config.usesFunASRRealtime());
    PreferenceStore shared(LaunchedProgram::sharedPreferencesPath());
    ASSERT_TRUE(storeSpeechService(shared, m_keyringOwner, config, QStringLiteral("sk-realtime-kept")));
    holdTwoPhrases();
    ASSERT_FALSE(HasFatalFailure());
    launchOverAField();
    ASSERT_FALSE(HasFatalFailure());

    const bool audioLeft = killWhileSpeaking([&] { return realtime.receivedSamples().size() >= 16000; });
    ASSERT_TRUE(audioLeft) << realtime.receivedSamples().size() << " samples reached the service\n"
                           << m_program.output().toStdString();
    ASSERT_FALSE(HasFatalFailure());
    // What the socket still held when the program died arrives now; all of it was on disk first.
    ASSERT_TRUE(realtime.waitFor([&] { return !realtime.isClientConnected(); }, std::chrono::milliseconds(kHistoryTimeoutMs)));
    const qsizetype streamed = qsizetype(realtime.receivedSamples().size());
    const QStringList journals = QDir(recordingsFolder()).entryList({QStringLiteral("*.journal")}, QDir::Files);
    ASSERT_EQ(journals.size(), 1) << "nothing of the take was kept while it streamed";
    EXPECT_GE(QFileInfo(QDir(recordingsFolder()).filePath(journals[0])).size(), 2 * streamed);

    realtime.setScript({FakeFunASRScript::Start::answer,
                        {{1, QStringLiteral("Recognised after the restart"), 1000}},
                        FakeFunASRScript::Ending::finished,
                        {}});
    recogniseTheKilledTakeAfterARestart(QStringLiteral("Recognised after the restart"));
    ASSERT_FALSE(HasFatalFailure());

    // The second recognition got the kept audio, every sample of the row's WAV, and that is at
    // least what left during the take.
    EXPECT_EQ(realtime.connectionCount(), 2);
    const qsizetype resent = qsizetype(realtime.receivedSamples().size()) - streamed;
    EXPECT_GE(resent, streamed);
    const QList<Recording> rows = storedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(QFileInfo(*rows[0].audioFilePath).size(), 44 + 2 * resent);
    qunsetenv("TALVENOR_DASHSCOPE_SOCKET_URL");
    qunsetenv("TALVENOR_DASHSCOPE_SERVICE_URL");
}

TEST_F(KeptTakes, OnAFullDataFolderATakeStaysReachableAQuitAsksFirstAndItIsStoredWithItsAudioOnceThereIsRoom)
{
    SmallFileSystem disk;
    if (const std::optional<QString> why = disk.mount(8 * 1024))
        GTEST_SKIP() << why->toStdString();
    holdATakeOnAFullDisk(disk, QStringLiteral("Held while the disk is full"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(emptyFiles(), QStringList());

    // Its text is at hand in History, marked as not saved yet.
    openHistoryTab(m_program);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(isShown(m_program, QStringLiteral("Held while the disk is full")));
    EXPECT_TRUE(isShown(m_program, QStringLiteral("Not saved yet: there is no room on the disk. Talvenor saves it "
                                                   "as soon as there is.")));

    // Quitting asks first; waiting keeps the program and the take.
    quitFromTrayAnswering(QStringLiteral("Wait"));
    ASSERT_FALSE(HasFatalFailure());
    QTest::qWait(1000);
    ASSERT_EQ(m_program.processId() > 0, true);
    EXPECT_TRUE(isShown(m_program, QStringLiteral("Held while the disk is full")));

    // Room again: the take is stored with its whole recording.
    disk.free();
    const auto heldRow = [] {
        for (const Recording &row : storedRows()) {
            if (row.originalText == QStringLiteral("Held while the disk is full"))
                return std::optional(row);
        }
        return std::optional<Recording>();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return heldRow().has_value(); }, kHistoryTimeoutMs))
        << m_program.output().toStdString();
    const Recording stored = *heldRow();
    ASSERT_TRUE(stored.audioFilePath);
    EXPECT_GT(QFileInfo(*stored.audioFilePath).size(), 44 + 2 * 16000);
    EXPECT_EQ(emptyFiles(), QStringList());
    EXPECT_TRUE(QDir(recordingsFolder()).entryList({QStringLiteral("*.pending.json")}, QDir::Files).isEmpty());
    ASSERT_TRUE(m_program.stop()) << m_program.output().toStdString();
    QFile::remove(applicationFolder());
}

TEST_F(KeptTakes, ATakeInMemoryOnlyOutlivesATerminationSignalAndTheNextStartStoresItWithItsAudio)
{
    SmallFileSystem disk;
    if (const std::optional<QString> why = disk.mount(8 * 1024))
        GTEST_SKIP() << why->toStdString();
    const OwnTemporaryFolder temporary(m_folder.path());

    const QString heldText = QStringLiteral("Held when the program was ended");
    holdATakeOnAFullDisk(disk, heldText);
    ASSERT_FALSE(HasFatalFailure());

    // Ended by the system: nobody is asked, and the take is written whole outside the full disk.
    ASSERT_EQ(::kill(pid_t(m_program.processId()), SIGTERM), 0);
    EXPECT_TRUE(m_program.waitForLine(
        QRegularExpression(R"(\[HistoryStore\] Set aside recording held in memory at exit: [0-9A-F-]{36} in )"),
        kHistoryTimeoutMs))
        << m_program.output().toStdString();
    EXPECT_TRUE(m_program.stop()) << m_program.output().toStdString();
    const QStringList setAside = temporary.filesWithContent();
    EXPECT_EQ(setAside.filter(QStringLiteral(".pending.json")).size(), 1) << setAside.join(u' ').toStdString();
    EXPECT_EQ(setAside.filter(QStringLiteral(".wav")).size(), 1) << setAside.join(u' ').toStdString();

    // Room again: the next start lists the take and stores it with its whole recording.
    disk.free();
    LaunchedProgram restarted;
    ASSERT_TRUE(restarted.start());
    openHistoryTab(restarted);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(isShown(restarted, heldText)) << shownNames(restarted).toStdString();
    const auto heldRow = [&] {
        for (const Recording &row : storedRows()) {
            if (row.originalText == heldText)
                return std::optional(row);
        }
        return std::optional<Recording>();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return heldRow().has_value(); }, kHistoryTimeoutMs))
        << restarted.output().toStdString();
    ASSERT_TRUE(heldRow()->audioFilePath);
    EXPECT_TRUE(heldRow()->audioFilePath->startsWith(recordingsFolder()));
    EXPECT_GT(QFileInfo(*heldRow()->audioFilePath).size(), 44 + 2 * 16000);
    EXPECT_EQ(emptyFiles(), QStringList());
    ASSERT_TRUE(restarted.stop()) << restarted.output().toStdString();
    EXPECT_TRUE(temporary.isEmpty()) << "left in the temporary folder";
    QFile::remove(applicationFolder());
}

// The data folder's disk is full while a take is spoken: the take goes on, its journal goes to the
// program's private temporary folder, and whether the program is then killed or asked to end, the
// next start with room again lists the take with what was spoken, and nothing is left aside.
TEST_F(KeptTakes, ATakeSpokenOnAFullDiskIsKeptAsideAndTheNextStartListsIt)
{
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "killed" : "terminated");
        SmallFileSystem disk;
        if (const std::optional<QString> why = disk.mount(8 * 1024))
            GTEST_SKIP() << why->toStdString();
        const OwnTemporaryFolder temporary(m_folder.path());
        const QString folder = applicationFolder();
        putTheDataFolderAt(disk.path());
        ASSERT_FALSE(HasFatalFailure());
        m_provider.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("Recognised after the restart")}));
        startOverAField();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(disk.fill());

        qint64 firstFrame = 0;
        holdTheHotkeyAndSpeak(firstFrame);
        ASSERT_FALSE(HasFatalFailure());
        QTest::qWait(6000);
        const double spoken = double(m_microphone->framesWritten() - firstFrame) / kHistoryMicRate;
        EXPECT_TRUE(m_program.output().contains(QStringLiteral("[HistoryStore] Keeping the recording while it is captured in ")))
            << m_program.output().toStdString();
        ASSERT_EQ(::kill(pid_t(m_program.processId()), signal), 0);
        m_program.stop();
        runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")});
        const QStringList aside = temporary.filesWithContent();
        EXPECT_EQ(aside.filter(signal == SIGKILL ? QStringLiteral(".journal") : QStringLiteral(".wav")).size(), 1)
            << aside.join(u' ').toStdString();

        disk.free();
        LaunchedProgram restarted;
        ASSERT_TRUE(restarted.start());
        openHistoryTab(restarted);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(isShown(restarted, kUnfinishedNote)) << shownNames(restarted).toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return storedRows().size() == 1; }, kHistoryTimeoutMs)) << restarted.output().toStdString();
        const Recording row = storedRows().at(0);
        ASSERT_TRUE(row.audioFilePath);
        EXPECT_TRUE(row.audioFilePath->startsWith(recordingsFolder()));
        EXPECT_NEAR(double(QFileInfo(*row.audioFilePath).size() - 44) / (2 * 16000), spoken, 1.0);
        EXPECT_EQ(emptyFiles(), QStringList());
        ASSERT_TRUE(restarted.stop()) << restarted.output().toStdString();
        EXPECT_TRUE(temporary.isEmpty()) << "left in the temporary folder";
        QFile::remove(applicationFolder());
    }
}

// At key-up the take's audio cannot be written where it belongs: the data folder's disk is full
// from before the take, or the folder of recordings is read-only from before the program started.
// The program is killed before the take's text comes back, or once the capsule says the take is
// kept in History; the next start, with room again, lists the take with its whole audio, and its
// text where it had one, and nothing of it is left in the temporary folder.
TEST_F(KeptTakes, ATakeHeldAtKeyUpOutlivesAKillAndTheNextStartListsItWithItsAudioAndItsText)
{
    enum class Refusal { fullDisk, readOnlyRecordings };
    struct Case {
        const char *what;
        Refusal refusal;
        bool hasText;
    };
    const Case cases[] = {
        {"full disk, killed before the text came back", Refusal::fullDisk, false},
        {"full disk, killed once the capsule said the take is kept", Refusal::fullDisk, true},
        {"read-only recordings, killed before the text came back", Refusal::readOnlyRecordings, false},
        {"read-only recordings, killed once the capsule said the take is kept", Refusal::readOnlyRecordings, true},
    };
    const QString heldText = QStringLiteral("Held at key-up");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool isDiskFull = c.refusal == Refusal::fullDisk;
        SmallFileSystem disk;
        const OwnTemporaryFolder temporary(m_folder.path());
        const QString folder = applicationFolder();
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        if (isDiskFull) {
            if (const std::optional<QString> why = disk.mount(16 * 1024))
                GTEST_SKIP() << why->toStdString();
            putTheDataFolderAt(disk.path());
            ASSERT_FALSE(HasFatalFailure());
        } else {
            // Only the recordings: the store beside them takes its rows.
            ASSERT_TRUE(QDir().mkpath(recordingsFolder()));
            if (const std::optional<QString> why = disk.mount(16 * 1024, recordingsFolder()))
                GTEST_SKIP() << why->toStdString();
            ASSERT_EQ(disk.setReadOnly(true), std::nullopt);
        }
        m_provider.queueAnswer(c.hasText ? FakeProviderAnswer::text({heldText})
                                         : FakeProviderAnswer::of(FakeProviderAnswer::Fault::hold));
        const qsizetype requestsBefore = m_provider.requests().size();
        startOverAField();
        ASSERT_FALSE(HasFatalFailure());

        // Full from before the take, the disk has no room for the take's journal either, which
        // goes aside from the start. (Room the journal held ahead, on a disk that fills once the
        // take has begun, would take the take's audio at key-up.)
        if (isDiskFull) {
            ASSERT_TRUE(disk.fill());
        }

        qint64 firstFrame = 0;
        holdTheHotkeyAndSpeak(firstFrame);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(m_program.waitForLine(
            QRegularExpression(R"(\[HistoryStore\] Keeping the recording while it is captured in )"), kHistoryTimeoutMs))
            << m_program.output().toStdString();
        // The key is let go a second after the words; how long the take is is measured below.
        (void)QTest::qWaitFor(
            [&] { return m_microphone->framesWritten() - firstFrame >= qint64(m_words->size()) + kHistoryMicRate; },
            kHistoryTimeoutMs);
        ASSERT_TRUE(runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")}));
        const double spoken = double(m_microphone->framesWritten() - firstFrame) / kHistoryMicRate;

        if (c.hasText) {
            ASSERT_TRUE(isShown(m_program, isDiskFull ? kHeldSentence : kHeldUnwritableSentence))
                << m_program.output().toStdString();
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return m_provider.requests().size() > requestsBefore; }, kHistoryTimeoutMs))
                << m_program.output().toStdString();
        }
        ASSERT_EQ(::kill(pid_t(m_program.processId()), SIGKILL), 0);
        m_program.stop();
        EXPECT_TRUE(storedRows().isEmpty());

        if (isDiskFull)
            disk.free();
        else
            ASSERT_EQ(disk.setReadOnly(false), std::nullopt);
        LaunchedProgram restarted;
        ASSERT_TRUE(restarted.start());
        openHistoryTab(restarted);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(isShown(restarted, c.hasText ? heldText : kUnfinishedNote)) << shownNames(restarted).toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return storedRows().size() == 1; }, kHistoryTimeoutMs))
            << restarted.output().toStdString();
        const Recording row = storedRows().at(0);
        EXPECT_EQ(row.originalText, c.hasText ? std::optional(heldText) : std::nullopt);
        ASSERT_TRUE(row.audioFilePath);
        EXPECT_TRUE(row.audioFilePath->startsWith(recordingsFolder())) << row.audioFilePath->toStdString();
        EXPECT_NEAR(double(QFileInfo(*row.audioFilePath).size() - 44) / (2 * 16000), spoken, 1.0);
        EXPECT_EQ(emptyFiles(), QStringList());
        EXPECT_TRUE(QDir(recordingsFolder()).entryList({QStringLiteral("*.pending.json"), QStringLiteral("*.journal")},
                                                       QDir::Files).isEmpty());
        ASSERT_TRUE(restarted.stop()) << restarted.output().toStdString();
        EXPECT_TRUE(temporary.isEmpty()) << temporary.filesWithContent().join(u' ').toStdString();
        QFile::remove(folder);
    }
}

// The data folder and the temporary folder lie on one disk, as they usually do, and it fills
// while a take is spoken, so nothing of the take can be set aside. At key-up the take's WAV is
// written in the room its journal gives back. Killed or ended by the system after that, while the
// take's text has not come back, the program leaves the whole take to its next start, which lists
// it with all of its audio, and nothing of it is left aside: also when the disk had less left than
// a minute of audio when the key went down; and a take killed before key-up is listed whole by a
// next start that finds the disk still full, its WAV written in the room its journal held.
TEST_F(KeptTakes, ATakeSpokenWhileItsOnlyDiskFillsOutlivesAnEndAfterKeyUpWithAllItsAudio)
{
    struct Ending {
        const char *what;
        int signal;
        bool isNearlyFullAtKeyDown;
        bool isKilledMidTakeAndStartedOnTheFullDisk;
    };
    const Ending endings[] = {
        {"killed", SIGKILL, false, false},
        {"terminated", SIGTERM, false, false},
        {"killed, the disk nearly full at key-down", SIGKILL, true, false},
        {"killed mid-take, the next start on the disk still full", SIGKILL, false, true},
    };
    for (const Ending &ending : endings) {
        SCOPED_TRACE(ending.what);
        const int signal = ending.signal;
        SmallFileSystem disk;
        if (const std::optional<QString> why = disk.mount(16 * 1024))
            GTEST_SKIP() << why->toStdString();
        const OwnTemporaryFolder temporary(disk.path());
        const QString data = QDir(disk.path()).filePath(QStringLiteral("data"));
        const QString folder = applicationFolder();
        ASSERT_TRUE(QDir().mkpath(data));
        putTheDataFolderAt(data);
        ASSERT_FALSE(HasFatalFailure());
        m_provider.queueAnswer(FakeProviderAnswer::of(FakeProviderAnswer::Fault::hold));
        const qsizetype requestsBefore = m_provider.requests().size();
        startOverAField();
        ASSERT_FALSE(HasFatalFailure());
        if (ending.isNearlyFullAtKeyDown) {
            ASSERT_TRUE(disk.fillAllBut(1500 * 1024)); // about 47 s of audio
        }

        qint64 firstFrame = 0;
        holdTheHotkeyAndSpeak(firstFrame);
        ASSERT_FALSE(HasFatalFailure());
        // A second of the take is in its journal; then the one disk is full.
        const auto journalSeconds = [&] {
            const QFileInfoList journals =
                QDir(recordingsFolder()).entryInfoList({QStringLiteral("*.journal")}, QDir::Files);
            return journals.size() == 1 ? double(journals[0].size()) / (2 * 16000) : 0.0;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return journalSeconds() >= 1.0; }, kHistoryTimeoutMs))
            << m_program.output().toStdString();
        ASSERT_TRUE(disk.fill());
        // The key is let go (or the program killed) a second after the words; how long the take
        // is is measured below.
        (void)QTest::qWaitFor(
            [&] { return m_microphone->framesWritten() - firstFrame >= qint64(m_words->size()) + kHistoryMicRate; },
            kHistoryTimeoutMs);
        const bool isKilledMidTake = ending.isKilledMidTakeAndStartedOnTheFullDisk;
        if (!isKilledMidTake) {
            ASSERT_TRUE(runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")}));
        }
        const double spoken = double(m_microphone->framesWritten() - firstFrame) / kHistoryMicRate;
        if (!isKilledMidTake) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return m_provider.requests().size() > requestsBefore; }, kHistoryTimeoutMs))
                << m_program.output().toStdString();
            EXPECT_TRUE(m_program.waitForLine(
                QRegularExpression(QStringLiteral(R"(\[HistoryStore\] Kept recording before processing: )")),
                kHistoryTimeoutMs))
                << m_program.output().toStdString();
            EXPECT_FALSE(m_program.output().contains(QStringLiteral("kept in memory only")))
                << m_program.output().toStdString();
        }

        ASSERT_EQ(::kill(pid_t(m_program.processId()), signal), 0);
        if (signal == SIGTERM) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return m_program.processId() == 0; }, kHistoryTimeoutMs))
                << m_program.output().toStdString();
        }
        m_program.stop();
        if (isKilledMidTake) {
            ASSERT_TRUE(runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")}));
        }
        EXPECT_TRUE(storedRows().isEmpty());

        if (!isKilledMidTake)
            disk.free();
        LaunchedProgram restarted;
        ASSERT_TRUE(restarted.start());
        openHistoryTab(restarted);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(isShown(restarted, kUnfinishedNote)) << shownNames(restarted).toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return storedRows().size() == 1; }, kHistoryTimeoutMs))
            << restarted.output().toStdString();
        const Recording row = storedRows().at(0);
        ASSERT_TRUE(row.audioFilePath);
        EXPECT_TRUE(row.audioFilePath->startsWith(recordingsFolder())) << row.audioFilePath->toStdString();
        EXPECT_NEAR(double(QFileInfo(*row.audioFilePath).size() - 44) / (2 * 16000), spoken, 1.0)
            << m_program.output().toStdString();
        disk.free();
        EXPECT_EQ(emptyFiles(), QStringList());
        EXPECT_TRUE(QDir(recordingsFolder()).entryList({QStringLiteral("*.pending.json"), QStringLiteral("*.journal")},
                                                       QDir::Files).isEmpty());
        ASSERT_TRUE(restarted.stop()) << restarted.output().toStdString();
        EXPECT_TRUE(temporary.isEmpty()) << temporary.filesWithContent().join(u' ').toStdString();
        QFile::remove(folder);
    }
}

TEST_F(KeptTakes, SaveElsewhereWritesTheTakesInMemoryIntoTheFolderChosenInTheDialogAndQuits)
{
    SmallFileSystem disk;
    if (const std::optional<QString> why = disk.mount(8 * 1024))
        GTEST_SKIP() << why->toStdString();
    const QString heldText = QStringLiteral("Saved elsewhere before the quit");
    holdATakeOnAFullDisk(disk, heldText);
    ASSERT_FALSE(HasFatalFailure());

    const QString elsewhere = QDir(m_folder.path()).filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    quitFromTrayAnswering(QStringLiteral("Save Elsewhere…"));
    ASSERT_FALSE(HasFatalFailure());
    // Qt's own folder dialog, whose name field has the focus: the folder is typed there and chosen.
    ASSERT_TRUE(isShown(m_program, QStringLiteral("Choose"))) << shownNames().toStdString();
    QTest::qWait(1000);
    ASSERT_TRUE(runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
    ASSERT_TRUE(runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), elsewhere}));
    ASSERT_TRUE(runXdotool({QStringLiteral("key"), QStringLiteral("Return")}));

    // Chosen to quit over the takes, the user is not asked a second time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_program.processId() == 0; }, kHistoryTimeoutMs))
        << shownNames().toStdString();
    const QStringList texts = QDir(elsewhere).entryList({QStringLiteral("*.txt")}, QDir::Files);
    ASSERT_EQ(texts.size(), 1) << QDir(elsewhere).entryList().join(u' ').toStdString();
    QFile text(QDir(elsewhere).filePath(texts[0]));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(text.readAll()), heldText);
    const QString audio = QDir(elsewhere).filePath(QFileInfo(texts[0]).completeBaseName() + QStringLiteral(".wav"));
    EXPECT_GT(QFileInfo(audio).size(), 44 + 2 * 16000);
    m_program.stop();
    QFile::remove(applicationFolder());
}

TEST_F(KeptTakes, DeletingATakeHeldOnAFullDiskAsksAndRemovesItForGood)
{
    SmallFileSystem disk;
    if (const std::optional<QString> why = disk.mount(8 * 1024))
        GTEST_SKIP() << why->toStdString();
    const QString heldText = QStringLiteral("Deleted while the disk is full");
    holdATakeOnAFullDisk(disk, heldText);
    ASSERT_FALSE(HasFatalFailure());
    openHistoryTab(m_program);
    ASSERT_FALSE(HasFatalFailure());

    const auto isHeldText = [&](const ShownAccessible &o) { return o.name == heldText; };
    const std::optional<ShownAccessible> remove = buttonOfCard(m_program, isHeldText, QStringLiteral("Delete"));
    ASSERT_TRUE(remove) << shownNames().toStdString();
    ASSERT_TRUE(clickAt(remove->frame.center()));
    // The same question as for any row, answered with its own Delete.
    ASSERT_TRUE(isShown(m_program, QStringLiteral("Delete this recording?"))) << shownNames().toStdString();
    const QList<ShownAccessible> shown = shownAccessibles(m_program.processId());
    const auto title = std::find_if(shown.begin(), shown.end(), [](const ShownAccessible &o) {
        return o.name == QStringLiteral("Delete this recording?");
    });
    ASSERT_NE(title, shown.end());
    const auto question = std::find_if(shown.begin(), shown.end(), [&](const ShownAccessible &o) {
        return o.role == QStringLiteral("alert") && o.frame.contains(title->frame);
    });
    ASSERT_NE(question, shown.end()) << shownNames().toStdString();
    const auto confirm = std::find_if(shown.begin(), shown.end(), [&](const ShownAccessible &o) {
        return o.name == QStringLiteral("Delete") && question->frame.contains(o.frame);
    });
    ASSERT_NE(confirm, shown.end()) << shownNames().toStdString();
    ASSERT_TRUE(clickAt(confirm->frame.center()));
    const auto isListed = [&] {
        const QList<ShownAccessible> shown = shownAccessibles(m_program.processId());
        return std::any_of(shown.begin(), shown.end(), isHeldText);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isListed(); }, kHistoryTimeoutMs)) << shownNames().toStdString();

    // With room again, the next take is stored and the deleted one does not come back.
    disk.free();
    m_provider.queueAnswer(FakeProviderAnswer::text({QStringLiteral("Stored once there was room")}));
    ASSERT_FALSE(m_field.activate().isEmpty());
    speakOneTake();
    ASSERT_FALSE(HasFatalFailure());
    QStringList stored;
    for (const Recording &row : storedRows())
        stored << row.originalText.value_or(QString());
    EXPECT_TRUE(stored.contains(QStringLiteral("Stored once there was room"))) << stored.join(u'|').toStdString();
    EXPECT_FALSE(stored.contains(heldText)) << stored.join(u'|').toStdString();
    EXPECT_FALSE(isListed());
    EXPECT_TRUE(QDir(recordingsFolder()).entryList({QStringLiteral("*.pending.json")}, QDir::Files).isEmpty());
    ASSERT_TRUE(m_program.stop()) << m_program.output().toStdString();
    QFile::remove(applicationFolder());
}

} // namespace
