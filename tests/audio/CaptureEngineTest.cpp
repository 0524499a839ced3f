/*
 * Drives the capture recorder, its pool and its start-up path against fake engines, a fake device
 * catalogue and a fake clock, then checks sample conversion by itself. A typical test leases a
 * recorder, starts it through a startup object, and ends it by a stop, which may park the engine
 * for the next lease, or by a cancel, which discards it. Starts and warm-ups run off the test
 * thread, so latches, atomics and polling fix the moment at which a cancellation or a device
 * change lands. Hooks on the fake engines must be set before the start or warm-up that is to meet
 * them. Results are read from the counts of engines and leases and from the exact log lines.
 */
#include "audio/AudioInputConversionContextCache.h"
#include "support/AudioTestSupport.h"
#include "support/CaptureFixture.h"
#include "support/CaptureWaits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <numeric>
#include <thread>

using namespace talvenor;
using namespace talvenor::testing;
using namespace std::chrono_literals;

namespace {

// The pool keeps idle recorders and its record of warmed keys under such a key. This one matches
// the arguments that most warm-ups here pass, so both name the same entry.
const AudioRecorderPreparationKey kStandardConfigured{AudioCaptureProcessingMode::standard,
                                                      AudioInputRouteMode::configured};


// Rethrows the stored exception, because the type behind an exception_ptr can only be found by
// catching it. A null pointer and every other exception type give false.
bool isCancellation(const std::exception_ptr &error)
{
    try {
        // Rethrowing a null exception_ptr is undefined, so a start that succeeded must not get as
        // far as the rethrow.
        if (error)
            std::rethrow_exception(error);
    } catch (const AudioCaptureCancelled &) {
        return true;
    } catch (...) {
    }
    return false;
}

// A latch a fake engine's binding can wait on, so that a warm-up stays pending.
struct Latch {
    // Guards isOpen, which is written by the opening thread and read by the waiting one.
    std::mutex mutex;
    std::condition_variable condition;
    // Goes from false to true once and never back, so a wait that begins after the opening returns
    // at once. A later engine bound through the same hook is therefore not held up.
    bool isOpen = false;
    // Blocks without a time limit. A test that hangs an engine on the latch has to open it on
    // every path, or the engine's thread never ends.
    void wait()
    {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wake-ups as well as an opening that came before the wait.
        condition.wait(lock, [this] { return isOpen; });
    }
    void open()
    {
        {
            // The lock ends with this inner block, before the notification, so a woken thread does
            // not run straight into a mutex that is still held.
            std::lock_guard lock(mutex);
            isOpen = true;
        }
        condition.notify_all();
    }
};

// Adds nothing to the fixture but the suite's name; SilenceWindow builds on it too. Each test gets
// a fresh fixture, which is why engine counts start from zero everywhere.
class CaptureEngine : public CaptureFixture {};

// --- Pool ---

TEST_F(CaptureEngine, TwoCapturesInARowReuseTheParkedRecorderAndItsEngine)
{
    // Has to come before the start: without a signal from the engine, the start stays in its
    // signal wait.
    feedToneOnStart();
    auto first = lease();
    ASSERT_EQ(startAndWait(first), nullptr);
    EXPECT_TRUE(first->isEngineRunning());
    // A stop, unlike a cancel, parks the recorder with its engine. The checks below tell the two
    // states apart: no engine runs, yet one is still alive.
    first->stopCapture();
    EXPECT_TRUE(pool->hasIdleRecorder(kStandardConfigured));
    EXPECT_EQ(pool->activeLeaseCount(), 0);
    EXPECT_EQ(engines.runningCount(), 0);
    EXPECT_EQ(engines.liveCount(), 1) << "a parked engine stays bound and tapped";
    ASSERT_TRUE(engines.engine(1)->hasTap());

    auto second = lease();
    EXPECT_EQ(second, first);
    // Read before the second start, so the route must have stayed with the parked engine.
    EXPECT_EQ(second->preparedInputRoute()->deviceNumber, micA);
    // Starts empty, so the comparison with true below also fails if the callback never came.
    std::optional<bool> reportedCacheHit;
    second->setOnCaptureStarted([&](bool cacheHit, double) { reportedCacheHit = cacheHit; });
    ASSERT_EQ(startAndWait(second), nullptr);
    EXPECT_EQ(engines.createdCount(), 1);
    EXPECT_EQ(reportedCacheHit, true);
    // One line from each capture: the second start hit the cache, the first had to build its
    // engine.
    EXPECT_EQ(systemLog.linesStartingWith("[StartupLatency] cache_hit=true capture_ready_ms=").size(), 1);
    EXPECT_EQ(systemLog.linesStartingWith("[StartupLatency] cache_hit=false capture_ready_ms=").size(), 1);
    EXPECT_EQ(systemLog.linesStartingWith(
                  QStringLiteral("[AudioRecorder] Engine parked for fast start device=%1 mode=standard").arg(micA)).size(),
              1);
    second->cancelCapture();
}

TEST_F(CaptureEngine, ParkedEngineWithAChangedFormatIsRebuilt)
{
    feedToneOnStart();
    auto recorder = lease();
    ASSERT_EQ(startAndWait(recorder), nullptr);
    recorder->stopCapture();
    // The format changes while the engine is parked, so the recorder was prepared for 48 kHz and
    // now finds 44.1 kHz on its device.
    engines.engine(1)->setInputFormat({44100.0, 2, 1, false});
    recorder = lease();
    ASSERT_EQ(startAndWait(recorder), nullptr);
    EXPECT_EQ(engines.createdCount(), 2);
    EXPECT_EQ(engines.liveCount(), 1) << "the rejected parked engine was torn down";
    const QStringList starting = systemLog.linesStartingWith("[AudioRecorder] Starting engine attempt=1");
    ASSERT_EQ(starting.size(), 2);
    // The second start logs the new engine's 48 kHz, not the 44.1 kHz given to the old one, and
    // counts as a cache miss although a recorder had been parked.
    EXPECT_TRUE(starting.last().endsWith("tapFormat=48000.0Hz/2ch/1/deinterleaved cacheHit=false")) << starting.last().toStdString();
    recorder->cancelCapture();
}

TEST_F(CaptureEngine, StopAfterAnInvalidationDuringTheCaptureDisposesTheEngine)
{
    feedToneOnStart();
    auto recorder = lease();
    ASSERT_EQ(startAndWait(recorder), nullptr);
    // The recorder is out on lease, so no idle one is there to drop and the line says count=0.
    // What changes is the generation, from 0 to 1, and the stop below then refuses to park an
    // engine from the older one.
    pool->invalidatePreparedCache("device_list_changed");
    EXPECT_EQ(pool->cacheGeneration(), 1u);
    EXPECT_TRUE(systemLog.lines().contains("[AudioRecorder] Prepared cache invalidated reason=device_list_changed count=0"));
    recorder->stopCapture();
    settle();
    EXPECT_FALSE(pool->hasIdleRecorder(kStandardConfigured));
    EXPECT_FALSE(recorder->hasPreparedEngine());
    EXPECT_EQ(engines.liveCount(), 0);
    EXPECT_EQ(pool->activeLeaseCount(), 0);
}

TEST_F(CaptureEngine, CancelAndAStopWithoutEngineNeverPoolTheRecorder)
{
    feedToneOnStart();
    auto recorder = lease();
    ASSERT_EQ(startAndWait(recorder), nullptr);
    recorder->cancelCapture();
    EXPECT_FALSE(pool->hasIdleRecorder(kStandardConfigured));
    EXPECT_EQ(engines.liveCount(), 0);

    // Leased but never started. The stop finds no engine to park, yet it must still give the lease
    // back.
    auto unstarted = lease();
    EXPECT_NE(unstarted, recorder);
    unstarted->stopCapture();
    EXPECT_EQ(pool->idleRecorderCount(), 0);
    EXPECT_EQ(pool->activeLeaseCount(), 0);
}

TEST_F(CaptureEngine, AStopWhoseEngineCannotBePreparedAgainReturnsTheLease)
{
    feedToneOnStart();
    auto recorder = lease();
    ASSERT_EQ(startAndWait(recorder), nullptr);
    engines.engine(1)->failPrepare(); // unplugged, and stopped before the invalidation came
    recorder->stopCapture();
    EXPECT_EQ(pool->activeLeaseCount(), 0);
    EXPECT_EQ(pool->idleRecorderCount(), 0);
    EXPECT_EQ(engines.liveCount(), 0);
    // A warm-up is refused while a lease is active, so a pending one here proves that the failed
    // stop really returned its lease.
    pool->warmUp(std::nullopt, AudioInputRouteMode::configured);
    EXPECT_TRUE(pool->hasPendingWarmUp()) << "warm-ups are admitted again";
    settle();
}

TEST_F(CaptureEngine, WarmUpParksAnEngineAndCallsItsCompletionOnce)
{
    int completions = 0;
    pool->warmUp(std::nullopt, AudioInputRouteMode::configured, [&] { ++completions; });
    // Checked before settling: the warm-up looks at the preferred device within the call itself,
    // not later on its thread.
    EXPECT_EQ(preferredChecks, QStringList{"warmup"});
    settle();
    // The completion may arrive after the warm-up's own work has settled, so it is awaited
    // separately.
    ASSERT_TRUE(spinUntil([&] { return completions == 1; }));
    EXPECT_TRUE(pool->hasIdleRecorder(kStandardConfigured));
    EXPECT_TRUE(systemLog.lines().contains(
        QStringLiteral("[AudioRecorder] Engine prepared without capture device=%1 format=48000.0Hz/2ch/1/deinterleaved")
            .arg(micA)));
    EXPECT_EQ(engines.runningCount(), 0);

    // Needed only from here on, since a warm-up binds and prepares the engine without starting it.
    feedToneOnStart();
    auto recorder = lease();
    ASSERT_EQ(startAndWait(recorder), nullptr);
    EXPECT_EQ(engines.createdCount(), 1) << "the capture started the warmed engine";
    recorder->cancelCapture();
}

// Goes through the reasons for a refusal one after another with a single shared counter. Of the
// five calls before the counter is read, only the third is admitted, so a count of 1 also shows
// that a refused warm-up does not call its completion.
TEST_F(CaptureEngine, WarmUpIsRefusedWithoutAuthorisationOrWhileALeaseOrAnEntryOrAWarmedKeyExists)
{
    int completions = 0;
    auto countCompletion = [&] { ++completions; };

    isAuthorized = false;
    pool->warmUp(std::nullopt, AudioInputRouteMode::configured, countCompletion);
    EXPECT_FALSE(pool->hasPendingWarmUp());
    EXPECT_TRUE(preferredChecks.isEmpty());
    isAuthorized = true;

    auto leased = lease();
    pool->warmUp(std::nullopt, AudioInputRouteMode::configured, countCompletion);
    EXPECT_FALSE(pool->hasPendingWarmUp());
    // Cancelling returns the lease without pooling the recorder, so neither a lease nor an idle
    // entry stands in the way of the next warm-up.
    leased->cancelCapture();

    pool->warmUp(std::nullopt, AudioInputRouteMode::configured, countCompletion);
    settle();
    ASSERT_TRUE(pool->hasIdleRecorder(kStandardConfigured));
    pool->warmUp(std::nullopt, AudioInputRouteMode::configured, countCompletion); // the pool holds the key
    EXPECT_FALSE(pool->hasPendingWarmUp());

    lease()->cancelCapture(); // takes the warmed recorder out and discards it
    pool->warmUp(std::nullopt, AudioInputRouteMode::configured, countCompletion); // warmed in this generation
    EXPECT_FALSE(pool->hasPendingWarmUp());
    settle();
    // Delivers completions still queued in the event loop, so a surplus one would be counted
    // below.
    QCoreApplication::processEvents();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(engines.createdCount(), 1);

    // The record of warmed keys holds for one generation only. The invalidation starts the next,
    // and the same key is admitted again.
    pool->invalidatePreparedCache("preferred_setting_changed");
    pool->warmUp(std::nullopt, AudioInputRouteMode::configured, countCompletion);
    settle();
    EXPECT_EQ(engines.createdCount(), 2) << "a new generation may warm the key again";
}

TEST_F(CaptureEngine, OnlyOneWarmUpIsPendingAtATime)
{
    Latch latch;
    // Holds the first warm-up inside its binding, so it is certain to be pending when the second
    // is asked for.
    engines.onBind = [&](quint32) { latch.wait(); };
    pool->warmUp(std::nullopt, AudioInputRouteMode::configured);
    EXPECT_TRUE(pool->hasPendingWarmUp());
    pool->warmUp(std::nullopt, AudioInputRouteMode::systemDefault);
    // The refused request must not mark its key as warmed, or that route could not be warmed later
    // in the same generation.
    EXPECT_FALSE(pool->wasWarmed({AudioCaptureProcessingMode::standard, AudioInputRouteMode::systemDefault}));
    latch.open();
    settle();
    EXPECT_FALSE(pool->hasPendingWarmUp());
    EXPECT_EQ(engines.createdCount(), 1);
}

// A failure keeps the key, so a device that refuses is not tried over and over within a
// generation. A cancellation says nothing about the device, so the key is free again.
TEST_F(CaptureEngine, AFailedWarmUpKeepsItsKeyAndACancelledOneForgetsIt)
{
    engines.onBind = [](quint32) { throw AudioCaptureEngineError(-22, "refused"); };
    pool->warmUp(std::nullopt, AudioInputRouteMode::configured);
    settle();
    EXPECT_TRUE(pool->wasWarmed(kStandardConfigured));
    EXPECT_EQ(systemLog.linesStartingWith("[AudioRecorder] Warmup failed: Failed to bind audio engine input device: -22")
                  .size(),
              1);

    // The failed warm-up still holds the key, and without a new generation the next warm-up would
    // be refused.
    pool->invalidatePreparedCache("fallback_setting_changed");
    Latch latch;
    // Atomic because the binding sets it on the warm-up's thread while the test thread polls it.
    std::atomic<bool> isBinding{false};
    engines.onBind = [&](quint32) {
        isBinding = true;
        latch.wait();
    };
    pool->warmUp(std::nullopt, AudioInputRouteMode::configured);
    ASSERT_TRUE(pool->hasPendingWarmUp());
    // Makes sure the cancellation meets a warm-up already inside its binding, not one that has yet
    // to begin.
    ASSERT_TRUE(spinUntil([&] { return isBinding.load(); }));
    // A capture start cancels the pending warm-up before it waits for the gate.
    feedToneOnStart();
    auto recorder = lease();
    // The test thread is about to block in the start, so another thread has to open the latch. It
    // does so once the start is queued at the gate, which the warm-up still holds.
    std::thread opener([&] {
        // After five seconds the latch opens anyway, so a start that never reaches the gate ends
        // in a failed check and not in a hang.
        QDeadlineTimer deadline(5000);
        while (gate.waiterCount() == 0 && !deadline.hasExpired())
            std::this_thread::sleep_for(1ms);
        latch.open();
    });
    EXPECT_EQ(startAndWait(recorder), nullptr);
    // Joined before the latch goes out of scope, as the thread refers to it; destroying a thread
    // that is still joinable would end the process.
    opener.join();
    settle();
    EXPECT_FALSE(pool->hasPendingWarmUp());
    EXPECT_FALSE(pool->wasWarmed(kStandardConfigured));
    EXPECT_EQ(pool->idleRecorderCount(), 0);
    recorder->cancelCapture();
}

TEST_F(CaptureEngine, ARewarmFollows250msAfterAnEndOnlyWhenNoLeaseIsActive)
{
    feedToneOnStart();
    auto recorder = lease();
    ASSERT_EQ(startAndWait(recorder), nullptr);
    recorder->cancelCapture();
    // Lets the event loop handle what the end of the capture posted, before the fake clock moves
    // on.
    QCoreApplication::processEvents();
    // The delay is 250 ms: after 249 ms nothing may happen, and the single millisecond below
    // completes it.
    engineClock.advanceTimers(249ms);
    EXPECT_FALSE(pool->hasPendingWarmUp());
    EXPECT_EQ(engines.createdCount(), 1);
    engineClock.advanceTimers(1ms);
    settle();
    EXPECT_TRUE(pool->hasIdleRecorder(kStandardConfigured));
    EXPECT_EQ(engines.createdCount(), 2);

    pool->invalidatePreparedCache("device_list_changed");
    settle();
    auto leased = lease();
    QCoreApplication::processEvents();
    // 300 ms is past the delay of 250 ms, so only the active lease can be holding the warm-up
    // back.
    engineClock.advanceTimers(300ms);
    EXPECT_FALSE(pool->hasPendingWarmUp());
    EXPECT_EQ(engines.createdCount(), 2);
    leased->cancelCapture();
}

// --- Start attempts ---

TEST_F(CaptureEngine, ASilentPreferredMicrophoneIsExcludedAndTheRetryUsesTheFallback)
{
    // Delivers 15 buffers before the engine's start returns. On the preferred microphone they are
    // silent and last 15 * 1024 / 48000 = 0.32 s, enough to fill the 300 ms window; on the other
    // device they carry a tone.
    engines.onStart = [this](FakeAudioCaptureEngine &engine, quint32 device) {
        for (int i = 0; i < 15; ++i)
            engine.deliver(device == micA ? silentBuffer(2) : toneBuffer(2));
    };
    auto recorder = lease();
    // Measured on the fake engine clock, so the pause before the retry is checked without spending
    // real time on it.
    const double sleptBefore = std::chrono::duration<double>(engineClock.monotonicNow().time_since_epoch()).count();
    ASSERT_EQ(startAndWait(recorder), nullptr);
    const double slept = std::chrono::duration<double>(engineClock.monotonicNow().time_since_epoch()).count() - sleptBefore;
    EXPECT_GE(slept, 0.08);

    const auto route = recorder->attemptedInputRoute();
    ASSERT_TRUE(route);
    EXPECT_EQ(route->deviceNumber, micB);
    EXPECT_EQ(route->source, AudioInputRouteSource::fallback);
    // The exclusion lives in the route session, which both attempts share. Without it the retry
    // would choose the same silent microphone again.
    EXPECT_TRUE(recorder->startupRouteSession()->excludedDeviceNumbers.contains(micA));
    EXPECT_EQ(routing.signalHealthState().failedDeviceID, QString("mic-a"));
    EXPECT_TRUE(cacheInvalidations.contains("preferred_signal_failure"));
    const QStringList lines = systemLog.lines();
    EXPECT_TRUE(lines.contains("[AudioRecorder] Input signal health result=allChannelsZero windowMs=300 "
                               "sampleRate=48000.0 channels=[ch0{zero=1.0000,rms=0.000000},ch1{zero=1.0000,rms=0.000000}]"));
    EXPECT_TRUE(lines.contains(QStringLiteral("[AudioRecorder] Startup attempt failed attempt=1 error=%1")
                                   .arg(AudioRecordingStartupError::inputSignalUnavailable("mic-a", AudioInputRouteSource::primary)
                                            .errorDescription())));
    EXPECT_TRUE(lines.contains("[AudioRecorder] Startup retry attempt=2"));
    EXPECT_TRUE(lines.contains(QStringLiteral("[AudioRecorder] Capture ready attempt=2 device=mic-b coreAudioId=%1 "
                                              "source=fallback selectedChannel=0 bindingVerified=true")
                                   .arg(micB)));
    recorder->cancelCapture();
}

struct SilenceWindowCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char *name;
    // When false, the preferred device is one the catalogue does not have, and the first attempt
    // already runs on the fallback with its shorter window.
    bool preferredPresent;
    // Silent buffers of 1024 frames delivered before the first one with a tone.
    int zeroBuffers;
    bool expectsSilence;
};

// Joins the capture fixture with the case parameter, so each case runs on a fixture of its own.
class SilenceWindow : public CaptureEngine, public ::testing::WithParamInterface<SilenceWindowCase> {};

// 1024 frames at 48 kHz are 21.3 ms: 14 of them stay under 0.3 s, 15 reach it; 6 reach 0.12 s.
TEST_P(SilenceWindow, ZerosFailTheStartOnlyOnceTheyFillTheRouteWindow)
{
    const SilenceWindowCase testCase = GetParam();
    if (!testCase.preferredPresent)
        settings.setPreferredAudioInputDeviceId("mic-gone");
    engines.onStart = [testCase](FakeAudioCaptureEngine &engine, quint32) {
        for (int i = 0; i < testCase.zeroBuffers; ++i)
            engine.deliver(silentBuffer(2));
        // The tone ends the wait in the cases that stay under the window. Where the zeros have
        // filled it, the tone comes too late to save the start.
        engine.deliver(toneBuffer(2));
    };
    auto recorder = lease();
    const std::exception_ptr error = startAndWait(recorder);
    if (!testCase.expectsSilence) {
        EXPECT_EQ(error, nullptr) << describeCaptureError(error).toStdString();
    } else if (testCase.preferredPresent) {
        // The fallback is just as silent: the retry fails too, and nothing follows it.
        EXPECT_EQ(startupErrorKind(error), AudioRecordingStartupError::Kind::inputSignalUnavailable);
        // One engine start for the preferred device and one for the fallback, and no third.
        EXPECT_EQ(systemLog.linesStartingWith("[AudioRecorder] Startup retry attempt=2").size(), 1);
        EXPECT_EQ(systemLog.linesStartingWith("[AudioRecorder] Starting engine").size(), 2);
    } else {
        EXPECT_EQ(startupErrorKind(error), AudioRecordingStartupError::Kind::inputSignalUnavailable);
        EXPECT_EQ(systemLog.linesStartingWith("[AudioRecorder] Starting engine").size(), 1) << "no retry on the fallback";
    }
    recorder->cancelCapture();
}

INSTANTIATE_TEST_SUITE_P(Routes, SilenceWindow,
                         ::testing::Values(SilenceWindowCase{"primary14", true, 14, false},
                                           SilenceWindowCase{"primary15", true, 15, true},
                                           SilenceWindowCase{"fallback5", false, 5, false},
                                           SilenceWindowCase{"fallback6", false, 6, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CaptureEngine, EveryOtherFailureIsRetriedOnceWithANewEngine)
{
    // Throws on every start, so the retry fails like the first attempt and its error is the one
    // that reaches the consumer.
    engines.onStart = [](FakeAudioCaptureEngine &, quint32) { throw AudioCaptureEngineError(-5, "start refused"); };
    auto recorder = lease(AudioInputRouteMode::systemDefault);
    const std::exception_ptr error = startAndWait(recorder);
    EXPECT_EQ(describeCaptureError(error), QString("start refused"));
    // One engine for each attempt: the retry does not reuse the one that failed, and neither is
    // left alive.
    EXPECT_EQ(engines.createdCount(), 2);
    EXPECT_EQ(engines.liveCount(), 0);
    EXPECT_EQ(systemLog.linesStartingWith("[AudioRecorder] Startup attempt failed attempt=").size(), 2);
    EXPECT_EQ(systemLog.linesStartingWith("[AudioRecorder] Startup retry attempt=2").size(), 1);
    EXPECT_FALSE(recorder->startupRouteSession().has_value());
}

TEST_F(CaptureEngine, AuthorisationLostInsideAnAttemptIsRetriedAndWithoutItTheStartFailsAsNotAuthorised)
{
    feedToneOnStart();
    // Lost while the first attempt builds its engine, back by the retry.
    engines.onBind = [this](quint32) {
        // The engine is already counted when it is bound, so the condition holds only for the
        // first attempt. One denied check makes that attempt fail, and the retry's checks pass
        // again.
        if (engines.createdCount() == 1)
            deniedAuthorizationChecks = 1;
    };
    auto recorder = lease();
    ASSERT_EQ(startAndWait(recorder), nullptr);
    EXPECT_EQ(systemLog.linesStartingWith("[AudioRecorder] Startup retry attempt=2").size(), 1);
    // value(0) gives an empty string when no such line was logged, so the check fails without
    // reading past the list.
    EXPECT_TRUE(systemLog.linesStartingWith("[AudioRecorder] Startup attempt failed attempt=1 error=")
                    .value(0)
                    .endsWith(QString::fromUtf8(AudioCaptureNotAuthorized().what())));
    recorder->cancelCapture();

    isAuthorized = false;
    auto refused = lease();
    const std::exception_ptr error = startAndWait(refused);
    EXPECT_FALSE(isCancellation(error));
    EXPECT_THROW(std::rethrow_exception(error), AudioCaptureNotAuthorized);
    // Still the two engines from the first half of the test.
    EXPECT_EQ(engines.createdCount(), 2) << "no attempt without authorisation";
}

TEST_F(CaptureEngine, ARouteThatMovesDuringConstructionFailsTheAttemptWithTheRouteLine)
{
    DebugLogTail log;
    feedToneOnStart();
    std::atomic<bool> removed{false};
    engines.onBind = [&](quint32 device) {
        // The exchange lets only the first binding remove the device. The route was resolved to
        // that device before, and resolving it again now gives the other one, which is the
        // mismatch the attempt must notice.
        if (device == micA && !removed.exchange(true))
            catalog.removeDevice(micA);
    };
    auto recorder = lease();
    ASSERT_EQ(startAndWait(recorder), nullptr);
    EXPECT_EQ(recorder->attemptedInputRoute()->deviceNumber, micB);
    ASSERT_TRUE(spinUntil([&] {
        return log.deviceEvents().contains(
            QStringLiteral("input_route_changed_before_capture expectedCoreAudioId=%1 actualCoreAudioId=%2 source=primary")
                .arg(micA)
                .arg(micB));
    })) << log.deviceEvents().join('\n').toStdString();
    EXPECT_TRUE(systemLog.lines().contains(QStringLiteral("[AudioRecorder] Startup attempt failed attempt=1 error=%1")
                                               .arg(AudioRecordingStartupError::withoutPayload(
                                                        AudioRecordingStartupError::Kind::engineConfigurationChanged)
                                                        .errorDescription())));
    recorder->cancelCapture();
}

TEST_F(CaptureEngine, CancellingDuringTheSignalWaitEndsTheStartWithoutARetry)
{
    // No tone is set up, so the engine runs but the start remains in its signal wait until it is
    // cancelled.
    auto recorder = lease();
    auto startup = std::make_shared<AudioCaptureStartup>();
    recorder->startCapture(startup);
    ASSERT_TRUE(spinUntil([&] { return engines.runningCount() == 1; }));
    startup->cancel();
    EXPECT_THROW(startup->waitUntilStarted(), AudioCaptureCancelled);
    // waitUntilStarted can return before the engine is torn down, so the counts are read only
    // after the clean-up.
    startup->waitUntilCleanedUp();
    EXPECT_EQ(engines.liveCount(), 0);
    EXPECT_EQ(systemLog.linesStartingWith("[AudioRecorder] Starting engine").size(), 1);
    EXPECT_EQ(pool->activeLeaseCount(), 0);
}

TEST_F(CaptureEngine, AStartCancelledAndLetGoByItsConsumerCleansUpOnItsOwnThread)
{
    // The consumer cancels and drops its startup while the start still runs: the start's own
    // thread then runs the clean-up, which lets go of the last owner of the startup.
    auto recorder = lease();
    auto startup = std::make_shared<AudioCaptureStartup>();
    recorder->startCapture(startup);
    ASSERT_TRUE(spinUntil([&] { return engines.runningCount() == 1; }));
    startup->cancel();
    startup.reset();
    // With the startup gone there is nothing left to wait on, so the returned lease serves as the
    // sign that the clean-up ran.
    ASSERT_TRUE(spinUntil([&] { return pool->activeLeaseCount() == 0; }));
    settle();
    EXPECT_EQ(engines.liveCount(), 0);
    EXPECT_FALSE(recorder->hasPreparedEngine());
}

TEST_F(CaptureEngine, ACaptureCancelledWhileItsEngineStillStartsLeavesNoEngineBehind)
{
    // The consumer's order: the start is cancelled, then the capture at once, while the start's
    // thread is still inside the engine's start.
    Latch latch;
    std::atomic<bool> isStarting{false};
    engines.onStart = [&](FakeAudioCaptureEngine &, quint32) {
        isStarting = true;
        latch.wait();
    };
    auto recorder = lease();
    auto startup = std::make_shared<AudioCaptureStartup>();
    recorder->startCapture(startup);
    // The cancellation must find the thread inside the engine's start, not before it.
    ASSERT_TRUE(spinUntil([&] { return isStarting.load(); }));
    startup->cancel();
    // Has to return while the engine's start is still blocked: the latch is opened by the next
    // line of this same thread, so waiting for the start here would deadlock.
    recorder->cancelCapture();
    latch.open();
    EXPECT_THROW(startup->waitUntilStarted(), AudioCaptureCancelled);
    startup->waitUntilCleanedUp();
    settle();
    EXPECT_EQ(engines.runningCount(), 0);
    EXPECT_EQ(engines.liveCount(), 0);
    EXPECT_FALSE(recorder->hasPreparedEngine());
    EXPECT_EQ(pool->activeLeaseCount(), 0);
}

TEST_F(CaptureEngine, AStartWaitingForTheGateStillEndsCancelledWithoutAnAttempt)
{
    // The test holds the gate itself, which makes the start queue up behind it.
    gate.acquireBlocking();
    auto recorder = lease();
    auto startup = std::make_shared<AudioCaptureStartup>();
    recorder->startCapture(startup);
    ASSERT_TRUE(spinUntil([&] { return gate.waiterCount() == 1; }));
    // Cancelled before the gate is released; the other way round, the start could pass the gate
    // and build an engine first.
    startup->cancel();
    gate.release();
    // Called on the spot to turn what the wait throws into an exception_ptr. A wait that returns
    // normally gives null, which counts as no cancellation.
    EXPECT_TRUE(isCancellation([&] {
        try {
            startup->waitUntilStarted();
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    }()));
    EXPECT_EQ(engines.createdCount(), 0);
    EXPECT_FALSE(gate.isLocked());
}

// --- Data path ---

TEST_F(CaptureEngine, TheLiveChannelIsChosenAndOnlyItIsDeliveredWithALevel)
{
    // The last argument names the channel left silent: 0 puts the tone on channel 1, which the
    // start then has to select.
    engines.onStart = [](FakeAudioCaptureEngine &engine, quint32) { engine.deliver(toneBuffer(2, 1024, 0.25f, 0)); };
    auto recorder = lease();
    std::vector<float> levels;
    recorder->setOnAudioLevel([&](float level) { levels.push_back(level); });
    auto startup = std::make_shared<AudioCaptureStartup>();
    std::vector<float> samples;
    // Set before the start, so the block delivered while the engine starts is collected as well.
    startup->samples().setConsumer([&](const std::vector<float> &block) {
        samples.insert(samples.end(), block.begin(), block.end());
    });
    ASSERT_EQ(startAndWait(recorder, startup), nullptr);
    EXPECT_TRUE(systemLog.linesStartingWith("[AudioRecorder] Capture ready attempt=1").value(0).contains("selectedChannel=1"));
    // The left channel now carries signal too: the right stays the chosen one.
    engines.engine(1)->deliver(toneBuffer(2, 1024, 0.5f, 1));
    engines.engine(1)->deliver(toneBuffer(2, 1024, 0.1f, 0));
    // One level for each buffer, including the one delivered during the start.
    ASSERT_EQ(levels.size(), 3u);
    // The level is a root mean square, which for a sine is its amplitude divided by the square
    // root of two: 0.25 gives about 0.177, and 0.1 below gives about 0.071.
    EXPECT_NEAR(levels[0], 0.25f / std::sqrt(2.0f), 0.03f);
    EXPECT_LT(levels[1], 0.1f) << "the left channel's louder tone is not delivered";
    EXPECT_NEAR(levels[2], 0.1f / std::sqrt(2.0f), 0.02f);
    // Three buffers of 1024 frames at 48 kHz become about 1024 samples at 16 kHz. The tolerance
    // leaves room for what the resampler still holds back.
    EXPECT_NEAR(double(samples.size()), 3 * 1024 / 3.0, 40);
    recorder->cancelCapture();
}

TEST_F(CaptureEngine, AConfigurationChangeWhileRecordingInvalidatesOnceAfterTheCleanup)
{
    feedToneOnStart();
    auto recorder = lease();
    std::vector<std::pair<AudioCaptureInvalidationKind, bool>> invalidations;
    recorder->setOnCaptureInvalidated([&](const AudioCaptureInvalidation &invalidation) {
        // Notes whether the engine still exists at the moment of the callback, which is how the
        // order of clean-up and report is checked.
        invalidations.emplace_back(invalidation.kind, recorder->hasPreparedEngine());
    });
    ASSERT_EQ(startAndWait(recorder), nullptr);
    FakeAudioCaptureEngine *engine = engines.engine(1);
    // Both changes come in before the event loop runs, so the second meets a capture whose first
    // change has not been reported yet. Only one report may follow.
    engine->changeConfiguration();
    engine->changeConfiguration();
    QCoreApplication::processEvents();
    ASSERT_EQ(invalidations.size(), 1u);
    EXPECT_EQ(invalidations[0].first, AudioCaptureInvalidationKind::routeChanged);
    EXPECT_FALSE(invalidations[0].second);
    EXPECT_EQ(engines.liveCount(), 0);
    recorder->cancelCapture();
}

TEST_F(CaptureEngine, ATopologyChangeInvalidatesOnlyWhenTheBoundDeviceIsGone)
{
    feedToneOnStart();
    auto recorder = lease();
    int invalidations = 0;
    recorder->setOnCaptureInvalidated([&](const AudioCaptureInvalidation &) { ++invalidations; });
    ASSERT_EQ(startAndWait(recorder), nullptr);
    // The capture is bound to the first microphone, so moving the default to the second leaves its
    // own device alive.
    catalog.setDefaultInputDevice(micB);
    pool->notifyInputTopologyChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(invalidations, 0) << "a specific device that stays alive does not care about the default";
    catalog.removeDevice(micA);
    // Told twice about the same loss, the recorder must report it once.
    pool->notifyInputTopologyChanged();
    pool->notifyInputTopologyChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(invalidations, 1);
    recorder->cancelCapture();
}

// --- Conversion ---

TEST(InputConversion, OutputCapacityLeavesRoomForTheResamplerTail)
{
    // 1024 frames at 44.1 kHz make 371.5 at 16 kHz, rounded up to 372, and 32 more give 404.
    // Likewise 480 frames at 48 kHz make 160, and with 32 more 192.
    EXPECT_EQ(AudioInputConversionContext::outputCapacity(1024, 44100.0, 16000.0), 404u);
    EXPECT_EQ(AudioInputConversionContext::outputCapacity(480, 48000.0, 16000.0), 192u);
}

TEST(InputConversion, UnsupportedFormatsFailWithTheirStartupErrorAndAreRemembered)
{
    AudioInputConversionContextCache cache;
    // Returns the error's description, or an empty string when the format is accepted, so a format
    // wrongly let through fails the comparison.
    const auto failureOf = [&](const AudioStreamFormat &format) -> QString {
        try {
            cache.context(format);
        } catch (const AudioRecordingStartupError &error) {
            EXPECT_NE(cache.lastFailure(), nullptr);
            return error.errorDescription();
        }
        return {};
    };
    // The last field marks interleaved samples. Interleaved float32, deinterleaved int16 and a
    // sample rate of zero are each refused, the last with an error of its own kind.
    EXPECT_EQ(failureOf({48000, 2, AudioCommonFormat::float32, true}),
              AudioRecordingStartupError::unsupportedInputPCMFormat(1, true).errorDescription());
    EXPECT_EQ(failureOf({48000, 1, AudioCommonFormat::int16, false}),
              AudioRecordingStartupError::unsupportedInputPCMFormat(3, false).errorDescription());
    EXPECT_EQ(failureOf({0, 1, AudioCommonFormat::float32, false}),
              AudioRecordingStartupError::invalidInputFormat(0, 1).errorDescription());
    // A supported format clears the remembered failure, so an old error cannot be blamed on a
    // later conversion.
    cache.context({48000, 2, AudioCommonFormat::float32, false});
    EXPECT_EQ(cache.lastFailure(), nullptr);
    EXPECT_EQ(describeCaptureError(std::make_exception_ptr(
                  TranscriptionError::audioFormatError("Microphone sample-rate conversion failed"))),
              QString("Microphone sample-rate conversion failed"));
}

TEST(InputConversion, BlockByBlockConversionEqualsConvertingTheWholeSignal)
{
    // One second of a 440 Hz sine at 48 kHz, converted whole for reference and then in pieces.
    std::vector<float> signal(48000);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(i) / 48000.0));

    AudioInputConversionContextCache whole;
    const std::vector<float> reference =
        whole.context({48000, 1, AudioCommonFormat::float32, false}).convertChannel(signal);

    AudioInputConversionContextCache streaming;
    // Two channels here against one in the reference: convertChannel takes the samples of a single
    // channel, so the count must not change the result.
    const AudioStreamFormat format{48000, 2, AudioCommonFormat::float32, false};
    std::vector<float> joined;
    // 48000 frames split evenly into 100 blocks of 480, so subspan never reaches past the end.
    for (std::size_t offset = 0; offset < signal.size(); offset += 480) {
        // The converter carries its filter state from one block to the next. A fresh one for each
        // block would start from nothing at every boundary and the joined signal would differ
        // there.
        const auto context = streaming.context(format); // the same converter every time
        const auto block = context.convertChannel(std::span<const float>(signal).subspan(offset, 480));
        joined.insert(joined.end(), block.begin(), block.end());
    }
    EXPECT_NEAR(double(joined.size()), 16000.0, 64.0);
    // Must stop the test on a mismatch, because the loop below indexes both vectors with the same
    // position.
    ASSERT_EQ(joined.size(), reference.size());
    for (std::size_t i = 0; i < joined.size(); ++i)
        ASSERT_NEAR(joined[i], reference[i], 1e-5f) << "at " << i;
}

} // namespace
