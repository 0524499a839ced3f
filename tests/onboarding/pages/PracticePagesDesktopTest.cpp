// A practice take on the cleanup page of the real program, as a new user makes it: the
// onboarding walked to the cleanup page with the mouse, the hotkey pressed to start and again to
// stop while speech plays into the virtual microphone; the managed service (a fake on this
// machine, with this installation enrolled) hears the take and cleans it up, and the cleaned-up
// text appears in the page's scene.
#include "fakes/EnrolledInstallation.h"
#include "fakes/FakeManagedBackend.h"
#include "history/DashboardStatsStore.h"
#include "history/HistoryAudioFile.h"
#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/CredentialStore.h"
#include "platform/CredentialStoreLoader.h"
#include "platform/PreferenceStore.h"
#include "platform/linux/KeychainSigningKeyStore.h"
#include "providers/KeychainNamespace.h"
#include "providers/ManagedInstallationIdentity.h"
#include "providers/SecureCredentialStore.h"
#include "support/DesktopUserInput.h"
#include "support/EnglishStringTable.h"
#include "support/LaunchedProgram.h"
#include "support/PacedMicFeeder.h"
#include "support/ShownAccessibles.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace talvenor {
namespace {

constexpr int kPageTimeoutMs = 20000;
constexpr auto kHeard = "so um let's meet on tuesday no wednesday afternoon";
constexpr auto kCleanedUp = "Let's meet on Wednesday afternoon.";

class PracticePagesDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        ASSERT_FALSE(QFileInfo::exists(testing::LaunchedProgram::sharedPreferencesPath())) << "not a fresh home folder";
        ASSERT_TRUE(m_backend.start());
        m_backend.setRoute("POST", QStringLiteral("/v1/audio/transcriptions/stream"), [](const testing::FakeHttpRequest &) {
            return testing::FakeManagedBackend::Answer{
                200, QByteArray("event: delta\ndata: {\"text\":\"") + kHeard + "\"}\n\n"};
        });
        m_backend.setRoute("POST", QStringLiteral("/v1/text/completions"), [](const testing::FakeHttpRequest &) {
            return testing::FakeManagedBackend::Answer{200, QByteArray("{\"text\":\"") + kCleanedUp + "\"}"};
        });
        enrolInstallation();
        if (HasFatalFailure())
            return;
        // The program finds the managed service where the bundle would name it.
        qputenv("TALVENOR_BFF_BASE_URL", (m_backend.baseUrl() + QStringLiteral("/")).toUtf8());
        qputenv("TALVENOR_BFF_AUDIENCE", "aud");
        qputenv("TALVENOR_BFF_ENVIRONMENT", "staging");

        const auto clip = HistoryAudioFile::readSamples(QDir(testing::sourceDir()).filePath(QStringLiteral("resources/asr-verify.wav")));
        ASSERT_TRUE(clip.has_value());
        // The 16 kHz clip at the virtual microphone's 48 kHz, looped while speaking.
        m_microphone.emplace(qEnvironmentVariable("WD_MIC_FIFO"), [this, speech = *clip](qint64 frame) {
            return m_speaking.load() ? speech[std::size_t(frame / 3) % speech.size()] : 0.0f;
        });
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
        const std::optional<QByteArray> publicKey = testing::enrolInstallation(m_keyringOwner, QByteArrayLiteral("INSTALL-DESKTOP"));
        ASSERT_TRUE(publicKey.has_value()) << "the keyring refused the installation";
        m_backend.setPublicKey(*publicKey);
    }

    std::optional<QRect> shownButton(const QString &name)
    {
        for (const testing::ShownAccessible &item : testing::shownAccessibles(m_program.processId())) {
            if (item.name == name && item.role == QLatin1String("push button") && !item.frame.isEmpty())
                return item.frame;
        }
        return std::nullopt;
    }

    bool isShown(const QString &name)
    {
        for (const testing::ShownAccessible &item : testing::shownAccessibles(m_program.processId())) {
            if (item.name == name && !item.frame.isEmpty())
                return true;
        }
        return false;
    }

    // Continue on the page titled `title` until the page titled `next` shows.
    bool continueFrom(const QString &title, const QString &next)
    {
        if (!QTest::qWaitFor([&] { return isShown(title); }, kPageTimeoutMs))
            return false;
        const QString continueText = testing::englishText(QStringLiteral("onboarding_window.json"), QStringLiteral("onboarding.continue"));
        // A press during the page's entrance is ignored: press again until the page moves on.
        return QTest::qWaitFor([&] {
            if (const std::optional<QRect> button = shownButton(continueText))
                testing::clickAt(button->center());
            return QTest::qWaitFor([&] { return isShown(next); }, 1500);
        }, kPageTimeoutMs);
    }

    // The hotkey page's demo, tried in the toggle mode of a new installation: Left Alt pressed
    // once to start and once to end the demo take.
    void tryTheHotkeyDemo()
    {
        const QString pressAgain = testing::englishText(QStringLiteral("hotkey.json"), QStringLiteral("onboarding.hotkey.action.click_again"));
        const QString waiting = testing::englishText(QStringLiteral("hotkey.json"), QStringLiteral("onboarding.hotkey.action.waiting"));
        ASSERT_FALSE(pressAgain.isEmpty() || waiting.isEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(waiting); }, kPageTimeoutMs)) << "the hotkey demo does not invite a press";
        const bool started = QTest::qWaitFor([&] {
            testing::runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")});
            return QTest::qWaitFor([&] { return isShown(pressAgain); }, 1500);
        }, kPageTimeoutMs);
        ASSERT_TRUE(started) << "the demo did not start on the hotkey";
        ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !isShown(pressAgain); }, 5000)) << "the second press did not end the demo take";
    }

    // The content of the shown text field that holds `text`, if any.
    bool fieldShows(const QString &text)
    {
        for (const testing::ShownAccessible &item : testing::shownAccessibles(m_program.processId())) {
            if (item.content.contains(text))
                return true;
        }
        return false;
    }

    bool isContinueEnabled(const QString &continueText)
    {
        for (const testing::ShownAccessible &item : testing::shownAccessibles(m_program.processId())) {
            if (item.name == continueText && item.role == QLatin1String("push button"))
                return item.isEnabled;
        }
        return false;
    }

    // Every shown name and text, for a failure's message.
    QString shownSummary()
    {
        QStringList lines;
        for (const testing::ShownAccessible &item : testing::shownAccessibles(m_program.processId()))
            lines.append(item.role + QStringLiteral(": ") + item.name + QStringLiteral(" | ") + item.content);
        return lines.join(QLatin1Char('\n'));
    }

    QObject m_keyringOwner;
    testing::FakeManagedBackend m_backend;
    testing::LaunchedProgram m_program;
    std::atomic<bool> m_speaking = false;
    std::optional<testing::PacedMicFeeder> m_microphone;
};

TEST_F(PracticePagesDesktop, APracticeTakeOnTheCleanupPageShowsItsCleanedUpTextInThePage)
{
    ASSERT_TRUE(m_program.start());
    ASSERT_TRUE(m_program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh .*listenEligible=true)")),
                                      kPageTimeoutMs))
        << m_program.output().toStdString();
    const auto title = [](int step) {
        return testing::englishText(QStringLiteral("onboarding_window.json"), QStringLiteral("onboarding.step.%1.title").arg(step));
    };
    // The microphone page opens Continue once it heard the user; the hotkey page once its demo
    // ran on the real hotkey.
    m_speaking = true;
    for (int step = 1; step <= 3; ++step) {
        if (step == 3) {
            tryTheHotkeyDemo();
            ASSERT_FALSE(HasFatalFailure());
        }
        ASSERT_TRUE(continueFrom(title(step), title(step + 1))) << "page " << step << " did not move on\n"
                                                                 << m_program.output().toStdString();
    }
    m_speaking = false;
    const QString continueText = testing::englishText(QStringLiteral("onboarding_window.json"), QStringLiteral("onboarding.continue"));
    const QString readTitle = testing::englishText(QStringLiteral("onboarding_practice.json"), QStringLiteral("onboarding.cleanup.read_title"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(readTitle); }, kPageTimeoutMs)) << "the cleanup page shows no read-aloud step";
    EXPECT_FALSE(fieldShows(QString::fromLatin1(kCleanedUp)));
    EXPECT_FALSE(isContinueEnabled(continueText)) << "Continue is open before any take";

    // A new installation records in toggle mode, on Left Alt: once to start, once to stop.
    QTest::qWait(800);
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")}));
    m_speaking = true;
    QTest::qWait(2500);
    m_speaking = false;
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")}));

    EXPECT_TRUE(QTest::qWaitFor([&] { return fieldShows(QString::fromLatin1(kCleanedUp)); }, kPageTimeoutMs))
        << "the cleaned-up text did not appear; shown:\n" << shownSummary().toStdString();
    // The take went the managed road: heard, then cleaned up, each request signed as accepted.
    QStringList paths;
    for (const testing::FakeManagedBackend::Received &received : m_backend.received()) {
        paths.append(QString::fromLatin1(received.request.target));
        EXPECT_TRUE(received.rejection.isEmpty()) << received.request.target.toStdString() << " " << received.rejection.toStdString();
    }
    EXPECT_TRUE(paths.contains(QStringLiteral("/v1/audio/transcriptions/stream"))) << paths.join(' ').toStdString();
    EXPECT_TRUE(paths.contains(QStringLiteral("/v1/text/completions"))) << paths.join(' ').toStdString();
    // The take counts once in the usage statistics, as a dictation would.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        PreferenceStore shared(testing::LaunchedProgram::sharedPreferencesPath());
        const DashboardStatsStore statistics(shared, SystemClock::instance());
        return statistics.payload().events.size() == 1
            && statistics.payload().events[0].charCount == QString::fromLatin1(kCleanedUp).size();
    }, 5000)) << "no statistics event of the take";
    // And Continue opens on the finished take.
    EXPECT_TRUE(QTest::qWaitFor([&] { return isContinueEnabled(continueText); }, 2000));
}

} // namespace
} // namespace talvenor
