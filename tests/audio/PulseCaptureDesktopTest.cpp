// The capture engine against the real sound server of the headless desktop, recording the
// virtual microphones fed through their FIFOs.
#include "audio/AudioCaptureStartup.h"
#include "audio/AudioInputDeviceList.h"
#include "audio/AudioInputDeviceRoutingService.h"
#include "audio/AudioInputDeviceSettings.h"
#include "audio/AudioRecorderPool.h"
#include "audio/AudioRecorderService.h"
#include "audio/AudioRecordingStartupGate.h"
#include "platform/AudioCaptureEngine.h"
#include "platform/AudioDeviceCatalog.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "core/DebugLogger.h"
#include "support/CaptureFixture.h"
#include "support/CaptureWaits.h"
#include "support/DesktopMicrophones.h"
#include "support/PacedMicFeeder.h"
#include "support/PulseCaptureRig.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace talvenor;
using namespace talvenor::testing;
using namespace std::chrono_literals;

namespace {

// pactl prints one line per record stream, corked ones included. An empty answer is handled apart,
// because splitting an empty string still gives one element and would count as 1.
int recordStreamCount()
{
    const QString outputs = runCheckedCommand("pactl", {"list", "short", "source-outputs"});
    return outputs.isEmpty() ? 0 : int(outputs.split('\n').size());
}

float sine(qint64 frame)
{
    return 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(frame) / 48000.0));
}

class PulseCapture : public ::testing::Test, protected PulseCaptureRig {
protected:
    void SetUp() override
    {
        // A skip or a fatal failure in SetUp also keeps the test body from running, so the tests
        // may rely on a built rig.
        if (!talvenor::testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        DebugLogger::shared();
        const QString failure = build();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    std::exception_ptr startAndWait(const std::shared_ptr<AudioRecorderService> &recorder,
                                    const std::shared_ptr<AudioCaptureStartup> &startup)
    {
        return startCaptureAndWait(*recorder, startup);
    }

    AudioSystemLog systemLog;
    DesktopMicrophones microphones;
};

TEST_F(PulseCapture, TheFedSignalArrivesAs16kHzMonoMatchingAReferenceResampling)
{
    PacedMicFeeder feeder(qEnvironmentVariable("WD_MIC_FIFO"), sine);
    auto recorder = pool->leaseSharedRecorder(AudioCaptureProcessingMode::standard, AudioInputRouteMode::configured);
    auto startup = std::make_shared<AudioCaptureStartup>();
    // The consumer runs on another thread than the test, so the vector is shared under this lock.
    std::mutex samplesMutex;
    std::vector<float> samples;
    startup->samples().setConsumer([&](const std::vector<float> &block) {
        std::lock_guard lock(samplesMutex);
        samples.insert(samples.end(), block.begin(), block.end());
    });
    ASSERT_EQ(startAndWait(recorder, startup), nullptr);
    const qint64 framesAtReady = feeder.framesWritten();
    std::this_thread::sleep_for(1500ms);
    // At 48 kHz, 1500 ms is about 72000 frames, so about 24000 samples are due; the lower bound
    // below forgives 1600 of them, 100 ms at 16 kHz.
    const qint64 framesFed = feeder.framesWritten() - framesAtReady;
    recorder->stopCapture();
    std::vector<float> captured;
    {
        std::lock_guard lock(samplesMutex);
        captured = samples;
    }
    // Everything fed while recording arrives, at a third of the rate; what sat in the pipe
    // before the capture was ready may come on top, never more than was written.
    EXPECT_GE(double(captured.size()), double(framesFed) / 3.0 - 1600);
    EXPECT_LE(double(captured.size()), double(feeder.framesWritten()) / 3.0 + 1024);
    // The comparison reads samples 1600 to 7999; this keeps it inside the vector.
    ASSERT_GT(captured.size(), 8000u);
    // Against the reference: the same sine sampled at 16 kHz, at the best phase.
    const std::size_t from = 1600, length = 6400;
    double best = 0;
    // A period is about 36.4 samples at 16 kHz, so 40 lags cover every phase to within half a
    // sample. That is at most about 0.086 rad off, whose cosine, about 0.996, still clears the
    // 0.99 limit.
    for (int lag = 0; lag < 40; ++lag) {
        double dot = 0, a = 0, b = 0;
        for (std::size_t i = 0; i < length; ++i) {
            const double x = captured[from + i];
            const double y = std::sin(2.0 * M_PI * 440.0 * double(i + std::size_t(lag)) / 16000.0);
            dot += x * y;
            a += x * x;
            b += y * y;
        }
        // Normalised by both energies, so the feed's amplitude of 0.5 against the reference's 1
        // does not matter. A silent capture gives 0/0, a NaN, which std::max drops here because
        // best is the first argument; best stays 0 and the check fails.
        best = std::max(best, dot / std::sqrt(a * b));
    }
    EXPECT_GT(best, 0.99);
}

TEST_F(PulseCapture, ASecondCaptureReusesTheParkedStream)
{
    PacedMicFeeder feeder(qEnvironmentVariable("WD_MIC_FIFO"), sine);
    auto first = pool->leaseSharedRecorder(AudioCaptureProcessingMode::standard, AudioInputRouteMode::configured);
    ASSERT_EQ(startAndWait(first, std::make_shared<AudioCaptureStartup>()), nullptr);
    // Stopping parks the stream for reuse, whereas the cancel at the end takes it down; the counts
    // 1 and 0 show the difference.
    first->stopCapture();
    EXPECT_EQ(recordStreamCount(), 1) << "the parked stream stays connected, corked";
    auto second = pool->leaseSharedRecorder(AudioCaptureProcessingMode::standard, AudioInputRouteMode::configured);
    EXPECT_EQ(second, first);
    ASSERT_EQ(startAndWait(second, std::make_shared<AudioCaptureStartup>()), nullptr);
    // The cache_hit line, logged once, shows that the second start used the parked stream and the
    // first did not.
    EXPECT_EQ(systemLog.linesStartingWith("[StartupLatency] cache_hit=true capture_ready_ms=").size(), 1);
    second->cancelCapture();
    EXPECT_EQ(recordStreamCount(), 0);
}

TEST_F(PulseCapture, DigitalSilenceOnThePreferredMicrophoneFallsBackToTheOtherRoute)
{
    const QString fifo = microphones.add({"vmic2", "SecondMic"});
    ASSERT_FALSE(fifo.isEmpty());
    ASSERT_TRUE(spinUntil([&] { return devices->deviceNumber("vmic2").has_value(); }));
    usePreferred("vmic", "vmic2");
    // Zeros are written, not nothing: buffers do arrive and are judged silent. With no data at all
    // the startup would time out instead, as a later test shows.
    PacedMicFeeder silence(qEnvironmentVariable("WD_MIC_FIFO"), [](qint64) { return 0.0f; });
    PacedMicFeeder tone(fifo, sine);
    auto recorder = pool->leaseSharedRecorder(AudioCaptureProcessingMode::standard, AudioInputRouteMode::configured);
    ASSERT_EQ(startAndWait(recorder, std::make_shared<AudioCaptureStartup>()), nullptr);
    ASSERT_TRUE(recorder->attemptedInputRoute());
    EXPECT_EQ(recorder->attemptedInputRoute()->selectedDeviceId, "vmic2");
    EXPECT_EQ(recorder->attemptedInputRoute()->source, AudioInputRouteSource::fallback);
    const QStringList lines = systemLog.lines();
    // The verdict comes from a 300 ms window in which the first channel's zero share is 1.0000;
    // attempt 2 then goes to vmic2.
    EXPECT_EQ(systemLog.linesStartingWith("[AudioRecorder] Input signal health result=allChannelsZero windowMs=300 "
                                          "sampleRate=48000.0 channels=[ch0{zero=1.0000")
                  .size(),
              1);
    EXPECT_TRUE(lines.contains("[AudioRecorder] Startup retry attempt=2"));
    EXPECT_EQ(systemLog.linesStartingWith("[AudioRecorder] Capture ready attempt=2 device=vmic2 ").size(), 1);
    recorder->cancelCapture();
}

TEST_F(PulseCapture, ARecorderLetGoDuringATapEndsItsStreamAfterTheTapReturned)
{
    PacedMicFeeder feeder(qEnvironmentVariable("WD_MIC_FIFO"), sine);
    auto recorder = pool->leaseSharedRecorder(AudioCaptureProcessingMode::standard, AudioInputRouteMode::configured);
    auto startup = std::make_shared<AudioCaptureStartup>();
    std::mutex mutex;
    std::condition_variable changed;
    bool holdsTap = false, isInTap = false;
    // Passes straight through until holdsTap is set, so startup is not held up. After that it
    // blocks the capture's thread; the wait gives up the mutex, which lets the test change the
    // flag.
    startup->samples().setConsumer([&](const std::vector<float> &) {
        std::unique_lock lock(mutex);
        if (!holdsTap)
            return;
        isInTap = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !holdsTap; });
    });
    ASSERT_EQ(startAndWait(recorder, startup), nullptr);
    {
        std::unique_lock lock(mutex);
        holdsTap = true;
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return isInTap; }));
    }
    // While the tap runs, every other owner lets go: the tap's own reference is the last.
    startup->markCleanupDone();
    // Watches the recorder without keeping it alive.
    std::weak_ptr<AudioRecorderService> watched = recorder;
    recorder.reset();
    {
        std::lock_guard lock(mutex);
        holdsTap = false;
    }
    changed.notify_all();
    ASSERT_TRUE(spinUntil([&] { return watched.expired(); }));
    // Polled, since the server may list the stream for a moment after the recorder is gone.
    EXPECT_TRUE(spinUntil([] { return recordStreamCount() == 0; }));
}

TEST_F(PulseCapture, AMicrophoneThatDeliversNothingFailsWithFirstBufferTimedOut)
{
    // No feeder writes to the default microphone in this test, so no buffer arrives within 1000 ms
    // and the start fails.
    usePreferred("system_default");
    auto recorder = pool->leaseSharedRecorder(AudioCaptureProcessingMode::standard, AudioInputRouteMode::configured);
    const std::exception_ptr error = startAndWait(recorder, std::make_shared<AudioCaptureStartup>());
    EXPECT_EQ(startupErrorKind(error), AudioRecordingStartupError::Kind::firstBufferTimedOut);
    EXPECT_TRUE(systemLog.lines().contains("[AudioRecorder] Input signal health timed out timeoutMs=1000"));
    EXPECT_EQ(recordStreamCount(), 0);
}

TEST_F(PulseCapture, CancellingWhileWaitingForTheGateOrTheSignalLeavesNoStreamRunning)
{
    auto recorder = pool->leaseSharedRecorder(AudioCaptureProcessingMode::standard, AudioInputRouteMode::configured);
    auto waitingForSignal = std::make_shared<AudioCaptureStartup>();
    recorder->startCapture(waitingForSignal);
    // The engine runs but no feeder writes, so the start is still waiting for a signal when the
    // cancel comes.
    ASSERT_TRUE(spinUntil([&] { return recorder->isEngineRunning(); }));
    waitingForSignal->cancel();
    EXPECT_THROW(waitingForSignal->waitUntilStarted(), AudioCaptureCancelled);
    // waitUntilStarted may throw before the stream is gone, so the count waits for the cleanup.
    waitingForSignal->waitUntilCleanedUp();
    EXPECT_EQ(recordStreamCount(), 0);

    // The test holds the gate itself, which forces the next start to queue. That start is
    // cancelled before the release, so the gate opening must not let it bring up a stream.
    gate.acquireBlocking();
    auto other = pool->leaseSharedRecorder(AudioCaptureProcessingMode::standard, AudioInputRouteMode::configured);
    auto waitingForGate = std::make_shared<AudioCaptureStartup>();
    other->startCapture(waitingForGate);
    ASSERT_TRUE(spinUntil([&] { return gate.waiterCount() == 1; }));
    waitingForGate->cancel();
    gate.release();
    EXPECT_THROW(waitingForGate->waitUntilStarted(), AudioCaptureCancelled);
    waitingForGate->waitUntilCleanedUp();
    EXPECT_EQ(recordStreamCount(), 0);
}

TEST_F(PulseCapture, UnloadingTheMicrophoneWhileRecordingInvalidatesTheCaptureOnce)
{
    const QString fifo = microphones.add({"vmic3", "ThirdMic"});
    ASSERT_FALSE(fifo.isEmpty());
    ASSERT_TRUE(spinUntil([&] { return devices->deviceNumber("vmic3").has_value(); }));
    usePreferred("vmic3", "vmic");
    PacedMicFeeder tone(fifo, sine);
    auto recorder = pool->leaseSharedRecorder(AudioCaptureProcessingMode::standard, AudioInputRouteMode::configured);
    std::vector<AudioCaptureInvalidationKind> invalidations;
    // Set before the start so that an early invalidation would be counted too.
    recorder->setOnCaptureInvalidated(
        [&](const AudioCaptureInvalidation &invalidation) { invalidations.push_back(invalidation.kind); });
    ASSERT_EQ(startAndWait(recorder, std::make_shared<AudioCaptureStartup>()), nullptr);
    microphones.remove("vmic3");
    ASSERT_TRUE(spinUntil([&] { return !invalidations.empty(); }));
    pool->notifyInputTopologyChanged(); // the device monitor's report comes too
    // The condition is false throughout, so this spends the full 500 ms, time for a second
    // invalidation to turn up if there were one.
    spinUntil([] { return false; }, 500);
    ASSERT_EQ(invalidations.size(), 1u);
    EXPECT_EQ(invalidations.front(), AudioCaptureInvalidationKind::routeChanged);
    // An invalidated engine is not kept for reuse.
    EXPECT_FALSE(recorder->hasPreparedEngine());
    recorder->cancelCapture();
    EXPECT_EQ(recordStreamCount(), 0);
}

} // namespace
