// A new user's first two minutes with the real program: empty data folders, the managed speech
// service (a fake on this machine, with this installation enrolled in the desktop's keyring),
// speech at the virtual microphone, and only what a user does, through xdotool: every onboarding
// page passed, a practice take on the cleanup page producing its text, the completion page, Home
// counting the practice take while History, which never keeps practice takes, says so instead of
// that nothing was recorded, and then a first dictation into a GTK field that lands exactly. A
// picture of the screen at each page goes to <build>/screenshots/first-run/.
#include "fakes/EnrolledInstallation.h"
#include "fakes/FakeManagedBackend.h"
#include "history/HistoryAudioFile.h"
#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/CredentialStore.h"
#include "platform/CredentialStoreLoader.h"
#include "platform/linux/KeychainSigningKeyStore.h"
#include "providers/KeychainNamespace.h"
#include "providers/ManagedInstallationIdentity.h"
#include "providers/SecureCredentialStore.h"
#include "support/DesktopUserInput.h"
#include "support/EnglishStringTable.h"
#include "support/LaunchedProgram.h"
#include "support/PacedMicFeeder.h"
#include "support/ShownAccessibles.h"
#include "support/DesktopTextApplication.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace talvenor {
namespace {

constexpr int kStepTimeoutMs = 20000;
// What the service hears in the practice take and how it cleans it up; then the first dictation.
constexpr auto kPracticeHeard = "so um let's meet on tuesday no wednesday afternoon";
constexpr auto kPracticeCleanedUp = "Let's meet on Wednesday afternoon.";
constexpr auto kDictationHeard = "Please send the report to the whole team";

class NewUserFirstRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        ASSERT_FALSE(QFileInfo::exists(testing::LaunchedProgram::sharedPreferencesPath())) << "not a fresh home folder";
        ASSERT_TRUE(m_backend.start());
        // Whatever the service hears now, whole or streamed.
        m_backend.setRoute("POST", QStringLiteral("/v1/audio/transcriptions/stream"), [this](const testing::FakeHttpRequest &) {
            QJsonObject delta;
            delta.insert(QStringLiteral("text"), m_heard);
            return testing::FakeManagedBackend::Answer{
                200, "event: delta\ndata: " + QJsonDocument(delta).toJson(QJsonDocument::Compact) + "\n\n"};
        });
        m_backend.setRoute("POST", QStringLiteral("/v1/audio/transcriptions"), [this](const testing::FakeHttpRequest &) {
            QJsonObject text;
            text.insert(QStringLiteral("text"), m_heard);
            return testing::FakeManagedBackend::Answer{200, QJsonDocument(text).toJson(QJsonDocument::Compact)};
        });
        m_backend.setRoute("POST", QStringLiteral("/v1/text/completions"), [this](const testing::FakeHttpRequest &) {
            QJsonObject text;
            text.insert(QStringLiteral("text"), m_cleanedUp);
            return testing::FakeManagedBackend::Answer{200, QJsonDocument(text).toJson(QJsonDocument::Compact)};
        });
        enrolInstallation();
        if (HasFatalFailure())
            return;
        // The program finds the managed service where its bundle would name it.
        qputenv("TALVENOR_BFF_BASE_URL", (m_backend.baseUrl() + QStringLiteral("/")).toUtf8());
        qputenv("TALVENOR_BFF_AUDIENCE", "aud");
        qputenv("TALVENOR_BFF_ENVIRONMENT", "staging");

        const auto clip = HistoryAudioFile::readSamples(QDir(testing::sourceDir()).filePath(QStringLiteral("resources/asr-verify.wav")));
        ASSERT_TRUE(clip.has_value());
        // The 16 kHz clip at the virtual microphone's 48 kHz, looped while the user speaks.
        m_microphone.emplace(qEnvironmentVariable("WD_MIC_FIFO"), [this, speech = *clip](qint64 frame) {
            return m_speaking.load() ? speech[std::size_t(frame / 3) % speech.size()] : 0.0f;
        });
        m_screenshots = QDir(testing::buildDir()).filePath(QStringLiteral("screenshots/first-run"));
        QDir(m_screenshots).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_screenshots));
    }

    void TearDown() override
    {
        qunsetenv("TALVENOR_BFF_BASE_URL");
        qunsetenv("TALVENOR_BFF_AUDIENCE");
        qunsetenv("TALVENOR_BFF_ENVIRONMENT");
    }

    // The installation as the managed service knows it, the key's public half given to the fake.
    void enrolInstallation()
    {
        const std::optional<QByteArray> publicKey = testing::enrolInstallation(m_keyringOwner, QByteArrayLiteral("INSTALL-FIRST-RUN"));
        ASSERT_TRUE(publicKey.has_value()) << "the keyring refused the installation";
        m_backend.setPublicKey(*publicKey);
    }

    std::optional<testing::ShownAccessible> shown(const QString &name, const QString &role = {})
    {
        for (const testing::ShownAccessible &item : testing::shownAccessibles(m_program.processId())) {
            if (item.name == name && (role.isEmpty() || item.role == role) && !item.frame.isEmpty())
                return item;
        }
        return std::nullopt;
    }
    bool waitForShown(const QString &name, int timeoutMs = kStepTimeoutMs)
    {
        return QTest::qWaitFor([&] { return shown(name).has_value(); }, timeoutMs);
    }
    bool fieldShows(const QString &text)
    {
        for (const testing::ShownAccessible &item : testing::shownAccessibles(m_program.processId())) {
            if (item.content.contains(text))
                return true;
        }
        return false;
    }
    QString shownSummary()
    {
        QStringList lines;
        for (const testing::ShownAccessible &item : testing::shownAccessibles(m_program.processId()))
            lines.append(item.role + QStringLiteral(": ") + item.name + QStringLiteral(" | ") + item.content);
        return lines.join(QLatin1Char('\n'));
    }

    // Presses the button named `button` until `arrived` holds: a press during a page's entrance
    // (or before the button opens) is ignored, as it is for a user.
    bool pressUntil(const QString &button, const std::function<bool()> &arrived)
    {
        return QTest::qWaitFor([&] {
            if (const std::optional<testing::ShownAccessible> target = shown(button, QStringLiteral("push button")); target && target->isEnabled)
                testing::clickAt(target->frame.center());
            return QTest::qWaitFor(arrived, 1500);
        }, kStepTimeoutMs);
    }

    void screenshot(const QString &name)
    {
        // Let the page's entrance and fades settle first.
        QTest::qWait(700);
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        EXPECT_TRUE(screen.save(QDir(m_screenshots).filePath(name + QStringLiteral(".png")))) << name.toStdString();
    }

    // A toggle take: the hotkey once to start, the user speaking, the hotkey again to stop.
    void speakOneToggleTake()
    {
        ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")}));
        m_speaking = true;
        QTest::qWait(2500);
        m_speaking = false;
        ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")}));
    }

    static QString stepTitle(int step)
    {
        return testing::englishText(QStringLiteral("onboarding_window.json"), QStringLiteral("onboarding.step.%1.title").arg(step));
    }

    QObject m_keyringOwner;
    testing::FakeManagedBackend m_backend;
    testing::LaunchedProgram m_program;
    std::atomic<bool> m_speaking = false;
    std::optional<testing::PacedMicFeeder> m_microphone;
    QString m_screenshots;
    QString m_heard = QString::fromLatin1(kPracticeHeard);
    QString m_cleanedUp = QString::fromLatin1(kPracticeCleanedUp);
};

TEST_F(NewUserFirstRun, FromFirstLaunchThroughEveryPageToAFirstDictationIntoAGtkField)
{
    ASSERT_TRUE(m_program.start());
    ASSERT_TRUE(m_program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh .*listenEligible=true)")),
                                      kStepTimeoutMs))
        << m_program.output().toStdString();
    const QString continueText = testing::englishText(QStringLiteral("onboarding_window.json"), QStringLiteral("onboarding.continue"));
    const QString skipText = testing::englishText(QStringLiteral("onboarding_window.json"), QStringLiteral("onboarding.skip"));
    const QString startText = testing::englishText(QStringLiteral("onboarding_completion.json"), QStringLiteral("onboarding.completion.ready"));
    ASSERT_FALSE(continueText.isEmpty() || skipText.isEmpty() || startText.isEmpty());

    // Permissions: granted on this desktop.
    ASSERT_TRUE(waitForShown(stepTitle(1))) << "onboarding did not open\n" << m_program.output().toStdString();
    screenshot(QStringLiteral("1-permissions"));
    ASSERT_TRUE(pressUntil(continueText, [&] { return shown(stepTitle(2)).has_value(); })) << "permissions did not move on";

    // Microphone: Continue opens once the page heard the user.
    m_speaking = true;
    QTest::qWait(1500);
    screenshot(QStringLiteral("2-microphone"));
    ASSERT_TRUE(pressUntil(continueText, [&] { return shown(stepTitle(3)).has_value(); })) << "the microphone page did not move on";
    m_speaking = false;

    // Hotkey: the demo takes the real hotkey, once to start and once to stop.
    const QString pressAgain = testing::englishText(QStringLiteral("hotkey.json"), QStringLiteral("onboarding.hotkey.action.click_again"));
    const QString waiting = testing::englishText(QStringLiteral("hotkey.json"), QStringLiteral("onboarding.hotkey.action.waiting"));
    ASSERT_FALSE(pressAgain.isEmpty() || waiting.isEmpty());
    ASSERT_TRUE(waitForShown(waiting)) << "the hotkey demo does not invite a press\n" << shownSummary().toStdString();
    screenshot(QStringLiteral("3-hotkey"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        testing::runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")});
        return QTest::qWaitFor([&] { return shown(pressAgain).has_value(); }, 1500);
    }, kStepTimeoutMs)) << "the demo did not start on the hotkey";
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(pressAgain).has_value(); }, 5000)) << "the demo take did not end";
    ASSERT_TRUE(pressUntil(continueText, [&] { return shown(stepTitle(4)).has_value(); })) << "the hotkey page did not move on";

    // Cleanup: a practice take, heard and cleaned up by the service, shows in the chat scene.
    const QString readTitle = testing::englishText(QStringLiteral("onboarding_practice.json"), QStringLiteral("onboarding.cleanup.read_title"));
    ASSERT_TRUE(waitForShown(readTitle)) << "the cleanup page shows no read-aloud step\n" << shownSummary().toStdString();
    screenshot(QStringLiteral("4-cleanup"));
    QTest::qWait(500);
    speakOneToggleTake();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fieldShows(QString::fromLatin1(kPracticeCleanedUp)); }, kStepTimeoutMs))
        << "the practice take's text did not appear; shown:\n" << shownSummary().toStdString();
    screenshot(QStringLiteral("5-cleanup-take"));
    ASSERT_TRUE(pressUntil(continueText, [&] { return shown(stepTitle(5)).has_value(); })) << "the cleanup page did not move on";

    // Translation and glossary: looked at, then skipped.
    screenshot(QStringLiteral("6-translation"));
    ASSERT_TRUE(pressUntil(skipText, [&] { return shown(stepTitle(6)).has_value(); })) << "the translation page was not skipped";
    screenshot(QStringLiteral("7-glossary"));
    ASSERT_TRUE(pressUntil(skipText, [&] { return shown(startText).has_value(); })) << "the glossary page was not skipped";

    // Completion: the start button opens once the presentation has played; it hands over to the
    // main window.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const std::optional<testing::ShownAccessible> start = shown(startText, QStringLiteral("push button"));
        return start && start->isEnabled;
    }, kStepTimeoutMs)) << "the completion page's start button never opened";
    screenshot(QStringLiteral("8-completion"));
    ASSERT_TRUE(pressUntil(startText, [&] { return !shown(startText).has_value(); })) << "start did not finish onboarding";
    screenshot(QStringLiteral("9-main-window"));

    // Home counts the practice take (its characters); History keeps no practice take and says so.
    const QString charsUnit = testing::englishText(QStringLiteral("dashboard.json"), QStringLiteral("dashboard.chars_unit"));
    const QString practiceChars = QString::number(QString::fromLatin1(kPracticeCleanedUp).size()) + u' ' + charsUnit;
    const auto showsNameStarting = [&](const QString &start) {
        for (const testing::ShownAccessible &item : testing::shownAccessibles(m_program.processId())) {
            if (item.name.startsWith(start))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(pressUntil(QStringLiteral("Home"), [&] { return showsNameStarting(practiceChars); }))
        << "Home does not count the practice take\n" << shownSummary().toStdString();
    screenshot(QStringLiteral("9a-home-after-the-practice"));
    const QString notKept = testing::englishText(QStringLiteral("history.json"), QStringLiteral("history.no_recordings_kept"));
    const QString countedElsewhere = testing::englishText(QStringLiteral("history.json"), QStringLiteral("history.counted_elsewhere"));
    ASSERT_FALSE(notKept.isEmpty() || countedElsewhere.isEmpty());
    ASSERT_TRUE(pressUntil(QStringLiteral("History"), [&] { return shown(notKept).has_value(); }))
        << "History does not say why it is empty\n" << shownSummary().toStdString();
    EXPECT_TRUE(shown(countedElsewhere).has_value());
    EXPECT_FALSE(shown(testing::englishText(QStringLiteral("history.json"), QStringLiteral("history.no_recordings"))).has_value());
    screenshot(QStringLiteral("9b-history-after-the-practice"));

    // The first real dictation, into a GTK entry.
    m_heard = QString::fromLatin1(kDictationHeard);
    m_cleanedUp = QString::fromLatin1(kDictationHeard);
    QProcess zenity;
    zenity.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    zenity.start(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--text"), QStringLiteral("To")});
    ASSERT_TRUE(zenity.waitForStarted());
    QString zenityWindow;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        zenityWindow = testing::runCommand(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                       QStringLiteral("--pid"), QString::number(zenity.processId())})
                           .section(QLatin1Char('\n'), 0, 0);
        return !zenityWindow.isEmpty();
    }, kStepTimeoutMs)) << "zenity showed no window";
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), zenityWindow}));
    QTest::qWait(800);
    speakOneToggleTake();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_program.waitForLine(QRegularExpression(QStringLiteral(R"(\[App\] Final text insertion .*: verified)")),
                                      kStepTimeoutMs))
        << m_program.output().toStdString();
    screenshot(QStringLiteral("10-dictation"));
    // Confirming the entry makes zenity print what its field holds.
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(zenity.waitForFinished(kStepTimeoutMs));
    EXPECT_EQ(QString::fromUtf8(zenity.readAllStandardOutput()).trimmed(), QString::fromLatin1(kDictationHeard));

    // Every request was signed as the service accepts it.
    for (const testing::FakeManagedBackend::Received &received : m_backend.received())
        EXPECT_TRUE(received.rejection.isEmpty()) << received.request.target.toStdString() << " " << received.rejection.toStdString();
}

} // namespace
} // namespace talvenor
