/*
 * Drives the capture-only coordinator through starts, stops, failures and cancellations with a
 * fake microphone and a hand-moved clock. A start stays blocked on a latch until the test calls
 * finishStart, which leaves room to act while it is pending; the outcome then reaches the
 * coordinator while waitUntil runs the event loop. The coordinator's callbacks fill lists in the
 * fixture, and the tests compare those with the calls the microphone received.
 */
#include "audio/AudioCaptureStartup.h"
#include "audio/AudioRecordingStartupMetrics.h"
#include "session/CaptureOnlyRecordingSessionCoordinator.h"
#include "session/RecordingCaptureSource.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>

namespace talvenor {
namespace {

// A microphone the test drives: the start succeeds or fails when the test says so, and the
// test hands in sample blocks and levels.
class FakeCaptureSource final : public RecordingCaptureSource {
public:
    std::shared_ptr<AudioCaptureStartup> startup;
    std::shared_ptr<AudioRecordingStartupMetrics> metrics;
    std::function<void(float)> onLevel;
    // One latch per start, replaced by the next startCapture. It is null until the first one.
    std::shared_ptr<std::latch> release;
    bool failStart = false;
    QStringList calls;
    bool lastWhisper = false;

    void startCapture(bool whisperMode, std::shared_ptr<AudioCaptureStartup> newStartup,
                      std::shared_ptr<AudioRecordingStartupMetrics> newMetrics,
                      std::function<void(float)> level) override
    {
        calls.append("start");
        lastWhisper = whisperMode;
        startup = newStartup;
        metrics = newMetrics;
        onLevel = std::move(level);
        release = std::make_shared<std::latch>(1);
        // The closure takes its own copies of the latch and the failure flag. A later start may
        // replace `release` or the test may change `failStart` while this closure is still
        // waiting.
        auto gate = release;
        const bool fails = failStart;
        startup->begin(
            [gate, fails](std::stop_token) {
                // This has to run off the test's thread, which calls finishStart only after
                // startRecording has returned. The stop token is ignored, so even a cancelled
                // start waits here until it is let go.
                gate->wait();
                if (fails)
                    throw std::runtime_error("no signal");
            },
            [] {});
    }
    void stopCapture() override { calls.append("stop"); }
    void cancelCapture() override { calls.append("cancel"); }
    double uptimeSeconds() const override { return 12.5; }

    // Call it once per start and after startCapture: a latch of 1 must not be counted below zero.
    void finishStart() { release->count_down(); }
};

class CoordinatorTest : public ::testing::Test {
protected:
    // The callbacks write into the fixture's members. m_coordinator is declared last and so is
    // destroyed first, while the lists are still there.
    CoordinatorTest()
    {
        RecordingSessionCoordinator::Callbacks callbacks;
        callbacks.onStateChanged = [this](const AppState &state) { m_states.append(state.logDescription()); };
        callbacks.onRecordingDurationChanged = [this](const QString &text) { m_durations.append(text); };
        m_coordinator = std::make_unique<CaptureOnlyRecordingSessionCoordinator>(
            CaptureOnlyRecordingSessionCoordinator::Dependencies{
                m_capture, m_clock, [this] { return m_whisper; },
                [this](const QString &line) { m_log.append(line); },
                [this](float level) { m_publishedLevels.push_back(level); }},
            std::move(callbacks));
    }

    // Waits in real time, up to five seconds, with the event loop running. The manual clock does
    // not move meanwhile.
    bool waitUntil(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 5000); }

    FakeCaptureSource m_capture;
    talvenor::testing::ManualClock m_clock;
    bool m_whisper = false;
    QStringList m_states;
    QStringList m_durations;
    QStringList m_log;
    std::vector<float> m_publishedLevels;
    std::unique_ptr<CaptureOnlyRecordingSessionCoordinator> m_coordinator;
};

TEST_F(CoordinatorTest, StartCollectsSamplesUntilStopAndKnowsTheDuration)
{
    m_whisper = true;
    m_coordinator->startRecording();
    EXPECT_TRUE(m_coordinator->recordingStartLifecycle().pendingAttemptID.has_value());
    EXPECT_TRUE(m_capture.lastWhisper);
    m_coordinator->startRecording(); // busy: no second start
    EXPECT_EQ(m_capture.calls, QStringList{"start"});

    m_capture.finishStart();
    ASSERT_TRUE(waitUntil([this] { return m_coordinator->hasAudioRecorder(); }));
    EXPECT_FALSE(m_coordinator->recordingStartLifecycle().pendingAttemptID.has_value());
    EXPECT_EQ(m_states, QStringList{"recording"});
    ASSERT_GE(m_log.size(), 2);
    EXPECT_TRUE(m_log.at(0).startsWith("[StartupLatency] entry=recording")) << m_log.at(0).toStdString();
    EXPECT_EQ(m_log.at(1), "[App] Recording started after first audio buffer");

    // The length of the recording comes from its samples and not from the clock: 16000 + 8000 =
    // 24000 samples at 16 kHz make 1.5 s, although the clock moves by 2 s and the display reads
    // 00:02.
    m_capture.startup->samples().append(std::vector<float>(16000, 0.1f));
    m_capture.startup->samples().append(std::vector<float>(8000, 0.1f));
    m_clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(m_durations.last(), "00:02");

    m_coordinator->stopRecording();
    EXPECT_EQ(m_capture.calls, (QStringList{"start", "stop"}));
    ASSERT_TRUE(m_coordinator->lastRecording().has_value());
    EXPECT_EQ(m_coordinator->lastRecording()->sampleCount, 24000u);
    EXPECT_DOUBLE_EQ(m_coordinator->lastRecording()->durationSeconds, 1.5);
    EXPECT_EQ(m_log.last(), "[App] Recording stopped samples=24000 duration=1.50s");
    EXPECT_EQ(m_states.last(), "idle");
    EXPECT_FALSE(m_coordinator->hasAudioRecorder());
}

// The deferred stop still passes through the recording state, so both state changes are reported
// once the microphone is up.
TEST_F(CoordinatorTest, AStopDuringTheStartIsDeferredUntilTheCaptureIsReady)
{
    m_coordinator->startRecording();
    m_coordinator->stopRecording();
    EXPECT_TRUE(m_coordinator->recordingStartLifecycle().stopRequestedWhileStarting);
    EXPECT_EQ(m_capture.calls, QStringList{"start"});
    m_capture.finishStart();
    ASSERT_TRUE(waitUntil([this] { return m_capture.calls.contains("stop"); }));
    EXPECT_EQ(m_states, (QStringList{"recording", "idle"}));
}

TEST_F(CoordinatorTest, AFailedStartLogsItsRecordAndReturnsToIdle)
{
    m_capture.failStart = true;
    m_coordinator->startRecording();
    m_capture.finishStart();
    ASSERT_TRUE(waitUntil([this] { return !m_coordinator->recordingStartLifecycle().pendingAttemptID; }));
    EXPECT_FALSE(m_coordinator->hasAudioRecorder());
    EXPECT_TRUE(m_log.at(0).startsWith("[StartupLatency] entry=recording"));
    EXPECT_EQ(m_log.at(1), "[App] Recording start failed: no signal");
    // No "recording" entry comes before it, because the capture did not become ready.
    EXPECT_EQ(m_states, QStringList{"idle"});
    // The next press may start again.
    m_capture.failStart = false;
    m_coordinator->startRecording();
    EXPECT_EQ(m_capture.calls, (QStringList{"start", "start"}));
    // Lets the second start's closure past its latch, where it would otherwise stay blocked.
    m_capture.finishStart();
}

TEST_F(CoordinatorTest, ComboKeyCancelsAPendingStartWithoutResult)
{
    m_coordinator->startRecording();
    auto startup = m_capture.startup;
    m_coordinator->cancelForComboKey();
    EXPECT_EQ(m_capture.calls, (QStringList{"start", "cancel"}));
    EXPECT_FALSE(m_coordinator->recordingStartLifecycle().pendingAttemptID.has_value());
    // The microphone comes up after the cancel. The short real wait gives a late completion the
    // chance to arrive and be noticed.
    m_capture.finishStart();
    QTest::qWait(50);
    EXPECT_FALSE(m_coordinator->hasAudioRecorder()) << "a cancelled start never becomes a capture";
    EXPECT_FALSE(m_coordinator->lastRecording().has_value());
}

// Thirty a second means a gap of about 33 ms. The level 0.7 comes 0 ms after 0.2 and is held back,
// while 0.1 comes 40 ms later and is published; the peak is still 0.7.
TEST_F(CoordinatorTest, LevelsRaiseThePeakAlwaysAndReachTheCapsuleAtMostThirtyTimesASecond)
{
    m_coordinator->startRecording();
    m_capture.finishStart();
    ASSERT_TRUE(waitUntil([this] { return m_coordinator->hasAudioRecorder(); }));
    m_capture.onLevel(0.2f);
    m_capture.onLevel(0.7f); // same instant: not published, but the peak sees it
    QCoreApplication::processEvents();
    m_clock.advance(std::chrono::milliseconds(40));
    m_capture.onLevel(0.1f);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_publishedLevels, (std::vector<float>{0.2f, 0.1f}));
    m_coordinator->stopRecording();
    EXPECT_FLOAT_EQ(m_coordinator->lastRecording()->peakLevel, 0.7f);
}

} // namespace
} // namespace talvenor
