// The whole dictation front end on a headless desktop: a hotkey pressed through XTest reaches the
// running program, which records the virtual microphone until the hotkey ends the recording.
#include "hotkey/HotkeyConfig.h"
#include "platform/PreferenceStore.h"
#include "support/SoundServerRestart.h"
#include "support/TestEnvironment.h"

#include "ReadySpeechService.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cmath>
#include <numbers>
#include <stop_token>
#include <thread>
#include <vector>

namespace {

constexpr int kTimeoutMs = 20000;

// Feeds a 440 Hz tone into the virtual microphone for as long as it lives.
class MicrophoneTone {
public:
    MicrophoneTone()
    {
        const QByteArray fifo = qgetenv("WD_MIC_FIFO");
        m_fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (m_fd < 0)
            return;
        m_thread = std::jthread([this](std::stop_token token) {
            constexpr int kRate = 48000;
            constexpr int kFrames = 480; // 10 ms
            std::vector<float> block(kFrames * 2);
            long long frame = 0;
            while (!token.stop_requested()) {
                for (int i = 0; i < kFrames; ++i, ++frame) {
                    const float sample = 0.3f * float(std::sin(2 * std::numbers::pi * 440.0 * double(frame) / kRate));
                    block[2 * i] = sample;
                    block[2 * i + 1] = sample;
                }
                // A full pipe drops this block: the source only needs a signal, not every sample.
                [[maybe_unused]] const auto written = ::write(m_fd, block.data(), block.size() * sizeof(float));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~MicrophoneTone()
    {
        m_thread = {};
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isFeeding() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::jthread m_thread;
};

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool desktopMic(const QStringList &arguments)
{
    return QProcess::execute(QDir(talvenor::testing::sourceDir()).filePath("scripts/desktop-mic"), arguments) == 0;
}

class HotkeyRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!talvenor::testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        ASSERT_TRUE(m_tone.isFeeding());
    }

    void TearDown() override
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.terminate();
            if (!m_program.waitForFinished(5000))
                m_program.kill();
            m_program.waitForFinished(2000);
        }
    }

    // `settle`: wait a moment after the listener runs; without it the caller presses at once.
    void launch(const QString &mode, bool settle = true)
    {
        {
            talvenor::PreferenceStore shared(
                QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("Talvenor/com.mossgrin.Talvenor.json"));
            ASSERT_TRUE(shared.setValue("Talvenor.onboardingCompletedV2", true));
            ASSERT_TRUE(shared.setValue("Talvenor.startHidden", true));
            ASSERT_TRUE(shared.setValue("Talvenor.recordingHotkeyInteractionMode", mode));
            ASSERT_TRUE(talvenor::testing::storeUnreachableSpeechService(shared, m_keyringOwner));
            // Left Alt alone, which XTest can press.
            talvenor::HotkeyConfig::save(talvenor::HotkeyConfig::defaultConfig(), shared);
        }
        m_program.setProgram(QDir(talvenor::testing::buildDir()).filePath("bin/talvenor"));
        m_program.setProcessChannelMode(QProcess::SeparateChannels);
        m_program.start();
        ASSERT_TRUE(m_program.waitForStarted(5000));
        // The listener runs once the permission model lets it.
        ASSERT_TRUE(waitForLine(QRegularExpression(R"(\[Permissions\] source=refresh .*listenEligible=true)")))
            << m_output.toStdString();
        if (settle)
            QTest::qWait(300);
    }

    bool waitForLine(const QRegularExpression &pattern, int timeoutMs = kTimeoutMs)
    {
        return QTest::qWaitFor(
            [&] {
                m_output += QString::fromUtf8(m_program.readAllStandardError());
                return pattern.match(m_output).hasMatch();
            },
            timeoutMs);
    }

    bool waitForLine(const QString &line) { return waitForLine(QRegularExpression(QRegularExpression::escape(line))); }

    int countOf(const QString &text)
    {
        m_output += QString::fromUtf8(m_program.readAllStandardError());
        return int(m_output.count(text));
    }

    // Waits until `text` appears more than `before` times.
    bool waitForMore(const QString &text, int before)
    {
        return QTest::qWaitFor([&] { return countOf(text) > before; }, kTimeoutMs);
    }

    // The length in seconds of the last finished recording, as its processing reports it.
    double recordedSeconds()
    {
        const QRegularExpression line(R"(\[App\] Recording duration: (\d+\.\d)s)");
        EXPECT_TRUE(waitForLine(line));
        QRegularExpressionMatchIterator matches = line.globalMatch(m_output);
        double seconds = -1;
        while (matches.hasNext())
            seconds = matches.next().captured(1).toDouble();
        return seconds;
    }

    MicrophoneTone m_tone;
    QObject m_keyringOwner;
    QProcess m_program;
    QString m_output;
};

TEST_F(HotkeyRecording, HoldModeRecordsWhileTheHotkeyIsHeld)
{
    launch(QStringLiteral("hold"));
    ASSERT_TRUE(xdotool({"keydown", "Alt_L"}));
    ASSERT_TRUE(waitForLine(QStringLiteral("[App] Hotkey event=down mode=hold phase=idle action=start state=idle")))
        << m_output.toStdString();
    ASSERT_TRUE(waitForLine(QStringLiteral("[App] Recording started after first audio buffer"))) << m_output.toStdString();
    EXPECT_TRUE(waitForLine(QRegularExpression(R"(\[StartupLatency\] entry=recording)"))) << m_output.toStdString();
    QTest::qWait(1000);
    ASSERT_TRUE(xdotool({"keyup", "Alt_L"}));
    EXPECT_TRUE(waitForLine(
        QStringLiteral("[App] Hotkey event=up mode=hold phase=active action=stopAndTranscribe state=recording")))
        << m_output.toStdString();
    // About a second.
    EXPECT_GT(recordedSeconds(), 0.5) << m_output.toStdString();
}

TEST_F(HotkeyRecording, ToggleModeStartsAndStopsWithTwoPresses)
{
    launch(QStringLiteral("toggle"));
    ASSERT_TRUE(xdotool({"key", "Alt_L"}));
    ASSERT_TRUE(waitForLine(QStringLiteral("[App] Hotkey event=down mode=toggle phase=idle action=start state=idle")))
        << m_output.toStdString();
    ASSERT_TRUE(waitForLine(QStringLiteral("[App] Recording started after first audio buffer"))) << m_output.toStdString();
    QTest::qWait(700);
    ASSERT_TRUE(xdotool({"key", "Alt_L"}));
    EXPECT_TRUE(waitForLine(
        QStringLiteral("[App] Hotkey event=up mode=toggle phase=active action=stopAndTranscribe state=recording")))
        << m_output.toStdString();
    EXPECT_GT(recordedSeconds(), 0.25) << m_output.toStdString();
}

// The earliest press there is: the moment the listener runs, while the stored speech service may
// still be on its way from the keyring. The press waits for it and records; no hint is shown.
TEST_F(HotkeyRecording, APressTheMomentTheListenerRunsRecordsWithTheStoredService)
{
    launch(QStringLiteral("hold"), false);
    ASSERT_TRUE(xdotool({"keydown", "Alt_L"}));
    ASSERT_TRUE(waitForLine(QStringLiteral("[App] Recording started after first audio buffer"))) << m_output.toStdString();
    QTest::qWait(600);
    ASSERT_TRUE(xdotool({"keyup", "Alt_L"}));
    EXPECT_GT(recordedSeconds(), 0.25) << m_output.toStdString();
    EXPECT_EQ(countOf(QStringLiteral("[Capsule] show mode=loadingHint")), 0) << m_output.toStdString();
}

TEST_F(HotkeyRecording, DeviceChangesReplaceTheParkedEngineAndTheNextTakeStartsFromIt)
{
    const QString invalidated = QStringLiteral("[AudioRecorder] Prepared cache invalidated reason=");
    const QString prepared = QStringLiteral("[AudioRecorder] Engine prepared without capture device=");
    launch(QStringLiteral("hold"));
    ASSERT_TRUE(waitForMore(prepared, 0)) << m_output.toStdString();

    const auto change = [&](const QStringList &arguments) {
        const int invalidations = countOf(invalidated);
        const int warmUps = countOf(prepared);
        ASSERT_TRUE(desktopMic(arguments));
        ASSERT_TRUE(waitForMore(invalidated, invalidations)) << arguments.join(' ').toStdString();
        ASSERT_TRUE(waitForMore(prepared, warmUps)) << "no re-warm after " << arguments.join(' ').toStdString();
    };
    change({"add", "vmic2", "SecondMic"});
    change({"default", "vmic2"});
    change({"remove", "vmic2"});
    EXPECT_GE(countOf(invalidated + "device_list_changed"), 2) << m_output.toStdString();
    QTest::qWait(300);

    ASSERT_TRUE(xdotool({"keydown", "Alt_L"}));
    ASSERT_TRUE(waitForLine(QStringLiteral("[App] Recording started after first audio buffer"))) << m_output.toStdString();
    ASSERT_TRUE(xdotool({"keyup", "Alt_L"}));
    EXPECT_TRUE(waitForLine(QStringLiteral("[StartupLatency] entry=recording succeeded=true cache_hit=true")))
        << m_output.toStdString();
    EXPECT_GT(recordedSeconds(), 0.0);
}

TEST_F(HotkeyRecording, AfterTheSoundServerRestartsTheProgramRecordsAgain)
{
    // The tone's writer meets a FIFO without a reader while the server is away.
    std::signal(SIGPIPE, SIG_IGN);
    const QString prepared = QStringLiteral("[AudioRecorder] Engine prepared without capture device=");
    launch(QStringLiteral("hold"));
    ASSERT_TRUE(waitForMore(prepared, 0)) << m_output.toStdString();
    const int warmUps = countOf(prepared);

    // The same server the headless desktop started, on the same socket and microphone FIFO.
    talvenor::testing::SoundServerRestart server;
    ASSERT_TRUE(server.stop());
    QTest::qWait(500);
    ASSERT_TRUE(server.restart());
    // The new server made the microphone's FIFO anew.
    MicrophoneTone tone;
    ASSERT_TRUE(tone.isFeeding());

    // The warm-up runs only with microphone access granted: a new one shows the program
    // connected again and allowed to record.
    ASSERT_TRUE(waitForMore(prepared, warmUps)) << m_output.toStdString();
    QTest::qWait(300);
    ASSERT_TRUE(xdotool({"keydown", "Alt_L"}));
    ASSERT_TRUE(waitForLine(QStringLiteral("[App] Recording started after first audio buffer"))) << m_output.toStdString();
    QTest::qWait(700);
    ASSERT_TRUE(xdotool({"keyup", "Alt_L"}));
    EXPECT_GT(recordedSeconds(), 0.25) << m_output.toStdString();
    TearDown(); // the program goes before its server
}

} // namespace
