// The history tab of the real program after two dictations: both are listed with the
// application they were made in, a stored take plays through the sound server, and recognising
// one again over the fake provider and adopting the new text replaces its text.
#include "fakes/FakeProviderServer.h"
#include "history/DashboardStatsStore.h"
#include "history/HistoryPlayback.h"
#include "history/HistoryStore.h"
#include "history/PersistenceController.h"
#include "hotkey/HotkeyConfig.h"
#include "platform/AppPaths.h"
#include "platform/AudioClipPlayer.h"
#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/CredentialStore.h"
#include "platform/CredentialStoreLoader.h"
#include "platform/PreferenceStore.h"
#include "providers/ApiKeyKeychain.h"
#include "providers/MultimodalConfigCoding.h"
#include "providers/ProviderPreferenceKeys.h"
#include "support/DesktopTextApplication.h"
#include "support/DesktopUserInput.h"
#include "support/LaunchedProgram.h"
#include "support/PacedMicFeeder.h"
#include "support/ShownAccessibles.h"
#include "support/SpokenSpeech.h"
#include "support/TestEnvironment.h"

#include "ReadySpeechService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

constexpr int kHistoryTimeoutMs = 20000;
constexpr int kHistoryMicRate = 48000;

std::optional<ShownAccessible> waitForShown(qint64 processId, const std::function<bool(const ShownAccessible &)> &matches)
{
    std::optional<ShownAccessible> found;
    // A miss leaves `found` empty: the caller says what was missing.
    (void)QTest::qWaitFor(
        [&] {
            for (const ShownAccessible &object : shownAccessibles(processId)) {
                if (matches(object)) {
                    found = object;
                    return true;
                }
            }
            return false;
        },
        kHistoryTimeoutMs);
    return found;
}

// The loudest sample the null sink's monitor carries while `during` runs.
int monitorPeakWhile(const std::function<void()> &during)
{
    QProcess recorder;
    recorder.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("nullsink.monitor"),
                                             QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                                             QStringLiteral("--channels=1"), QStringLiteral("--raw"),
                                             // Small fragments: the default ones hold seconds.
                                             QStringLiteral("--latency-msec=50")});
    if (!recorder.waitForStarted(5000))
        return -1;
    QTest::qWait(300);
    during();
    recorder.terminate();
    recorder.waitForFinished(5000);
    const QByteArray bytes = recorder.readAllStandardOutput();
    int peak = 0;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const auto sample = qint16(quint16(quint8(bytes[i])) | quint16(quint8(bytes[i + 1])) << 8);
        peak = std::max(peak, std::abs(int(sample)));
    }
    return peak;
}

class HistoryTab : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        if (!hasSpeechTools())
            GTEST_SKIP() << "needs espeak-ng and sox";
        ASSERT_TRUE(m_provider.start());
    }

    void configure()
    {
        PreferenceStore shared(LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue("Talvenor.onboardingCompletedV2", true));
        ASSERT_TRUE(shared.setValue("Talvenor.startHidden", false));
        // The texts looked for below are the English ones.
        ASSERT_TRUE(shared.setValue("Talvenor.language", "en"));
        ASSERT_TRUE(shared.setValue("Talvenor.recordingHotkeyInteractionMode", "hold"));
        HotkeyConfig::save(HotkeyConfig::defaultConfig(), shared);
        ASSERT_TRUE(storeSpeechService(shared, m_keyringOwner, customSpeechService(m_provider.baseUrl() + QStringLiteral("/v1")),
                                       QStringLiteral("sk-history-test")));
    }

    void speakOneTake()
    {
        const QLatin1StringView started{"[App] Recording started after first audio buffer"};
        const qsizetype before = m_program.output().count(started);
        const qsizetype saved = m_program.output().count(QStringLiteral("[HistoryStore] Saved recording: "));
        ASSERT_TRUE(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_program.output().count(started) > before; }, kHistoryTimeoutMs))
            << m_program.output().toStdString();
        m_words->play(m_microphone->framesWritten());
        QTest::qWait(int(m_words->size() * 1000 / kHistoryMicRate) + 400);
        ASSERT_TRUE(runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")}));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return m_program.output().count(QStringLiteral("[HistoryStore] Saved recording: ")) > saved; },
            kHistoryTimeoutMs))
            << m_program.output().toStdString();
    }

    // The rows as the program stored them, read through a store of our own.
    QList<Recording> storedRows()
    {
        const AppPaths paths = AppPaths::fromEnvironment(QString::fromLatin1(BundleInfo::kReleaseBundleIdentifier));
        PersistenceController persistence(PersistenceController::applicationFolder(paths));
        PreferenceStore shared(m_folder.filePath(QStringLiteral("shared-copy.json")));
        PreferenceStore standard(m_folder.filePath(QStringLiteral("standard.json")));
        DashboardStatsStore stats(shared, SystemClock::instance());
        const auto players = AudioClipPlayerFactory::createQtMultimedia();
        HistoryPlayback playback(*players, SystemClock::instance(), [](const QString &key) { return key; });
        return HistoryStore(HistoryStore::Dependencies{persistence, standard, stats, playback, SystemClock::instance()})
            .recordings();
    }

    QString shownNames()
    {
        QStringList names;
        for (const ShownAccessible &object : shownAccessibles(m_program.processId()))
            names << object.role + QLatin1Char(':') + object.name;
        return names.join(QLatin1Char('|'));
    }

    QTemporaryDir m_folder;
    QObject m_keyringOwner;
    FakeOpenAICompatibleServer m_provider;
    LaunchedProgram m_program;
    std::optional<SpeechCue> m_words;
    std::optional<PacedMicFeeder> m_microphone;
};

TEST_F(HistoryTab, TwoDictationsAreListedWithTheirApplicationPlayAndAreRecognisedAgain)
{
    configure();
    ASSERT_FALSE(HasFatalFailure());
    m_provider.queueAnswer(FakeProviderAnswer::text({QStringLiteral("First dictation")}));
    m_provider.queueAnswer(FakeProviderAnswer::text({QStringLiteral("Second dictation")}));
    m_provider.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("Recognised once more")}));
    m_words.emplace(spokenSpeech(m_folder.path(), QStringLiteral("take"),
                                 QStringLiteral("Please send the quarterly report to everyone in the office"),
                                 kHistoryMicRate));
    m_microphone.emplace(qEnvironmentVariable("WD_MIC_FIFO"), m_words->source());

    DesktopTextApplication field;
    ASSERT_FALSE(field.activate().isEmpty());
    ASSERT_TRUE(m_program.start());
    ASSERT_TRUE(m_program.waitForLine(QRegularExpression(R"(\[Permissions\] source=refresh .*listenEligible=true)"),
                                      kHistoryTimeoutMs))
        << m_program.output().toStdString();
    QTest::qWait(500);
    ASSERT_FALSE(field.activate().isEmpty());
    QTest::qWait(300);
    speakOneTake();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(field.activate().isEmpty());
    speakOneTake();
    ASSERT_FALSE(HasFatalFailure());

    // The application the insertion recorded, installed with a desktop entry of its own.
    const QList<Recording> rows = storedRows();
    ASSERT_EQ(rows.size(), 2);
    const QString application = rows.first().sourceApp.value_or(QString());
    ASSERT_FALSE(application.isEmpty());
    const QString entries = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("applications"));
    QDir().mkpath(entries);
    QFile entry(QDir(entries).filePath(QStringLiteral("notes-helper.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Notes Helper\nStartupWMClass=" + application.toUtf8() + "\n");
    entry.close();

    // The main window, on the history tab.
    const std::optional<ShownAccessible> historyEntry = waitForShown(m_program.processId(), [](const ShownAccessible &o) {
        return o.name == QStringLiteral("History") && o.frame.width() > 0;
    });
    ASSERT_TRUE(historyEntry) << "the main window shows no history tab: " << shownNames().toStdString();
    runXdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
             QString::number(m_program.processId()), QStringLiteral("--name"), QStringLiteral("^Talvenor$"),
             QStringLiteral("windowactivate"), QStringLiteral("--sync")});
    ASSERT_TRUE(clickAt(historyEntry->frame.center()));
    for (const QString &text : {QStringLiteral("First dictation"), QStringLiteral("Second dictation")}) {
        EXPECT_TRUE(waitForShown(m_program.processId(), [&](const ShownAccessible &o) { return o.name == text; }))
            << text.toStdString() << " is not listed";
    }
    const auto named = [](const ShownAccessible &o) { return o.name == QStringLiteral("Notes Helper"); };
    ASSERT_TRUE(waitForShown(m_program.processId(), named)) << "the application is not named";
    int namedCards = 0;
    for (const ShownAccessible &object : shownAccessibles(m_program.processId()))
        namedCards += named(object) ? 1 : 0;
    EXPECT_EQ(namedCards, 2);

    // A stored take plays through the sound server.
    const QList<Recording> stored = storedRows();
    ASSERT_TRUE(stored.first().audioFilePath);
    const auto players = AudioClipPlayerFactory::createQtMultimedia();
    std::unique_ptr<AudioClipPlayer> player = players->open(*stored.first().audioFilePath);
    ASSERT_TRUE(player);
    double playedSeconds = 0;
    const int peak = monitorPeakWhile([&] {
        player->play();
        // The sound server wakes the idle sink first.
        (void)QTest::qWaitFor([&] { return player->currentTimeSeconds() > 1.0 || !player->isPlaying(); }, 8000);
        playedSeconds = player->currentTimeSeconds();
        player->stop();
    });
    EXPECT_GT(playedSeconds, 0.5) << "the take did not play";
    EXPECT_GT(peak, 500) << "no signal on the sound server's monitor";

    // Recognising the newest take again, and adopting the new text.
    const std::optional<ShownAccessible> newest = waitForShown(
        m_program.processId(), [](const ShownAccessible &o) { return o.name == QStringLiteral("Second dictation"); });
    ASSERT_TRUE(newest);
    std::optional<ShownAccessible> retry;
    for (const ShownAccessible &object : shownAccessibles(m_program.processId())) {
        if (object.name == QStringLiteral("Recognise again") &&
            (!retry || std::abs(object.frame.center().y() - newest->frame.center().y()) <
                           std::abs(retry->frame.center().y() - newest->frame.center().y())))
            retry = object;
    }
    ASSERT_TRUE(retry) << "no retry button";
    ASSERT_TRUE(clickAt(retry->frame.center()));
    const std::optional<ShownAccessible> adopt = waitForShown(
        m_program.processId(), [](const ShownAccessible &o) { return o.name == QStringLiteral("Use new text"); });
    ASSERT_TRUE(adopt) << m_program.output().toStdString();
    ASSERT_TRUE(clickAt(adopt->frame.center()));
    EXPECT_TRUE(waitForShown(m_program.processId(),
                             [](const ShownAccessible &o) { return o.name == QStringLiteral("Recognised once more"); }));
    QStringList texts;
    for (const Recording &row : storedRows())
        texts << row.preferredText();
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("First dictation"), QStringLiteral("Recognised once more")}));
    ASSERT_TRUE(m_program.stop()) << m_program.output().toStdString();
}

} // namespace
