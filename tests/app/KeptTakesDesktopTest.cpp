// A take outlives what can happen to the program and to its disk: the real program killed while
// the provider has not answered leaves the take to its next start, which recognises it again; and
// with the data folder on a small file system that fills up, a take stays reachable, a quit asks
// first, and the take is stored with its audio once there is room, with no empty file on the way;
// and on the managed service's road, whose pieces leave while the user speaks, the program killed
// mid-take leaves the take to its next start too.
#include "fakes/EnrolledInstallation.h"
#include "fakes/FakeManagedBackend.h"
#include "providers/MultimodalConfigCoding.h"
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
    std::vector<float> phrases = spokenPhrases(
        m_folder.path(), {QStringLiteral("Good morning everyone"), QStringLiteral("The meeting starts at noon")},
        kHistoryMicRate, 1.4);
    ASSERT_FALSE(phrases.empty()) << "espeak-ng and sox made no speech";
    m_words.emplace(std::move(phrases));
    launchOverAField();
    ASSERT_FALSE(HasFatalFailure());

    const QLatin1StringView started{"[App] Recording started after first audio buffer"};
    ASSERT_TRUE(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_program.output().contains(started); }, kHistoryTimeoutMs))
        << m_program.output().toStdString();
    m_words->play(m_microphone->framesWritten());
    const bool pieceLeft = QTest::qWaitFor([&] { return pieces > 0; },
                                           kHistoryTimeoutMs + int(m_words->size() * 1000 / kHistoryMicRate));
    ASSERT_EQ(::kill(pid_t(m_program.processId()), SIGKILL), 0);
    m_program.stop();
    runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")});
    qunsetenv("TALVENOR_BFF_BASE_URL");
    ASSERT_TRUE(pieceLeft) << "no piece of the take left while it was spoken\n" << m_program.output().toStdString();
    EXPECT_FALSE(m_program.output().contains(QStringLiteral("[App] Queued recording"))) << "the take ended before the kill";
    EXPECT_TRUE(storedRows().isEmpty());

    qputenv("TALVENOR_BFF_BASE_URL", (backend.baseUrl() + QStringLiteral("/")).toUtf8());
    LaunchedProgram restarted;
    ASSERT_TRUE(restarted.start());
    openHistoryTab(restarted);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(isShown(restarted, kUnfinishedNote)) << shownNames(restarted).toStdString() << "\n"
                                                     << restarted.output().toStdString();
    recogniseAgainAndAdopt(restarted, [](const ShownAccessible &o) { return o.name == kUnfinishedNote; });
    ASSERT_FALSE(HasFatalFailure()) << restarted.output().toStdString();
    EXPECT_EQ(retries, 1);
    EXPECT_TRUE(isShown(restarted, QStringLiteral("Recognised after the restart")));

    // The row keeps the audio captured up to the kill: at least the first phrase and its pause.
    const QList<Recording> rows = storedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].preferredText(), QStringLiteral("Recognised after the restart"));
    ASSERT_TRUE(rows[0].audioFilePath);
    EXPECT_GT(QFileInfo(*rows[0].audioFilePath).size(), 44 + 2 * 16000);
    EXPECT_TRUE(QDir(recordingsFolder()).entryList({QStringLiteral("*.pending.json"), QStringLiteral("*.journal")},
                                                   QDir::Files).isEmpty());
    EXPECT_EQ(emptyFiles(), QStringList());
    ASSERT_TRUE(restarted.stop()) << restarted.output().toStdString();
    qunsetenv("TALVENOR_BFF_BASE_URL");
    qunsetenv("TALVENOR_BFF_AUDIENCE");
    qunsetenv("TALVENOR_BFF_ENVIRONMENT");
}

TEST_F(KeptTakes, OnAFullDataFolderATakeStaysReachableAQuitAsksFirstAndItIsStoredWithItsAudioOnceThereIsRoom)
{
    SmallFileSystem disk;
    if (const std::optional<QString> why = disk.mount(8 * 1024))
        GTEST_SKIP() << why->toStdString();
    const QString folder = applicationFolder();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QFile::link(disk.path(), folder));

    m_provider.queueAnswer(FakeProviderAnswer::text({QStringLiteral("Saved before the disk filled")}));
    m_provider.queueAnswer(FakeProviderAnswer::text({QStringLiteral("Held while the disk is full")}));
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
    EXPECT_TRUE(isShown(m_program, kHeldSentence)) << m_program.output().toStdString();
    EXPECT_EQ(emptyFiles(), QStringList());

    // Its text is at hand in History, marked as not saved yet.
    openHistoryTab(m_program);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(isShown(m_program, QStringLiteral("Held while the disk is full")));
    EXPECT_TRUE(isShown(m_program, QStringLiteral("Not saved yet: there is no room on the disk. Talvenor saves it "
                                                   "as soon as there is.")));

    // Quitting asks first; waiting keeps the program and the take.
    const std::optional<QPoint> icon = trayIconCentre();
    ASSERT_TRUE(icon) << "no tray";
    ASSERT_TRUE(runXdotool({QStringLiteral("mousemove"), QString::number(icon->x()), QString::number(icon->y()),
                            QStringLiteral("click"), QStringLiteral("3")}));
    // Quit is the menu's last entry: Up from the top wraps round to it.
    QTest::qWait(1500);
    ASSERT_TRUE(runXdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")}));
    ASSERT_TRUE(isShown(m_program, QStringLiteral("Some dictations are not saved yet"))) << shownNames().toStdString();
    const std::optional<ShownAccessible> wait = waitForShown(
        m_program.processId(), [](const ShownAccessible &o) { return o.name == QStringLiteral("Wait"); });
    ASSERT_TRUE(wait);
    ASSERT_TRUE(clickAt(wait->frame.center()));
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
    QFile::remove(folder);
}

} // namespace
