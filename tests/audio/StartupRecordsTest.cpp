/*
 * Pins down the small value types and state machines behind a recording start: error texts and
 * codes, route records, two gates, format checks, counters for stability and silence, and the
 * cooldown after a microphone failure. Most cases are direct calls with literal inputs, chosen to
 * sit on a boundary or to fix an order of checks. The gate tests also use real threads, to show
 * waking and mutual exclusion. The cooldown tests take time from a manual clock, so two minutes
 * pass without waiting.
 */
#include "audio/AudioInputFormat.h"
#include "audio/AudioInputRouteRecords.h"
#include "audio/AudioInputSignalHealth.h"
#include "audio/AudioInputSignalHealthGate.h"
#include "audio/AudioRecordingStartupError.h"
#include "audio/AudioRecordingStartupGate.h"
#include "audio/OnboardingMicrophoneInputPolicy.h"
#include "audio/RecordingStartLifecycle.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace talvenor;
using Kind = AudioRecordingStartupError::Kind;

namespace {

// One row of the table below. The name also becomes the suffix of the test name, so it must be
// unique and use only letters, digits and underscores, as GoogleTest requires.
struct DescriptionCase {
    const char *name;
    AudioRecordingStartupError error;
    const char *expected;
};

class StartupErrorDescription : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(StartupErrorDescription, IsTheFixedEnglishText)
{
    EXPECT_EQ(GetParam().error.errorDescription(), QString::fromUtf8(GetParam().expected));
    // what() has to carry the same text, so code that catches only std::exception logs the full
    // message. The comparison is by content, not by pointer.
    EXPECT_STREQ(GetParam().error.what(), GetParam().expected);
}

// Input rates keep one decimal even when whole, so 48000 prints as 48000.0Hz, while the fixed
// target prints as 16000Hz. The lambda at the end names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupErrorDescription,
    ::testing::Values(
        DescriptionCase{"invalid_format", AudioRecordingStartupError::invalidInputFormat(48000, 2),
                        "Invalid microphone input format: 48000.0Hz, 2 channels"},
        DescriptionCase{"invalid_format_fraction", AudioRecordingStartupError::invalidInputFormat(44100.5, 0),
                        "Invalid microphone input format: 44100.5Hz, 0 channels"},
        DescriptionCase{"unsupported_pcm", AudioRecordingStartupError::unsupportedInputPCMFormat(3, true),
                        "Unsupported microphone PCM format: 3, interleaved=true"},
        DescriptionCase{"unsupported_pcm_planar", AudioRecordingStartupError::unsupportedInputPCMFormat(2, false),
                        "Unsupported microphone PCM format: 2, interleaved=false"},
        DescriptionCase{"converter", AudioRecordingStartupError::audioConverterUnavailable(22050),
                        "Unable to create microphone converter from 22050.0Hz to 16000Hz"},
        DescriptionCase{"silence_system_default",
                        AudioRecordingStartupError::inputSignalUnavailable("system_default", AudioInputRouteSource::systemDefaultFallback),
                        "Microphone delivered only digital silence: system_default (systemDefaultFallback)"},
        DescriptionCase{"route_stability", AudioRecordingStartupError::withoutPayload(Kind::routeStabilityTimedOut),
                        "Microphone input route did not stabilize"},
        DescriptionCase{"binding_stability", AudioRecordingStartupError::withoutPayload(Kind::inputBindingFormatStabilityTimedOut),
                        "Microphone input binding and format did not stabilize"},
        DescriptionCase{"configuration_stability", AudioRecordingStartupError::withoutPayload(Kind::configurationStabilityTimedOut),
                        "Microphone configuration did not stabilize"},
        DescriptionCase{"first_buffer", AudioRecordingStartupError::withoutPayload(Kind::firstBufferTimedOut),
                        "Microphone did not deliver audio data"},
        DescriptionCase{"configuration_changed", AudioRecordingStartupError::withoutPayload(Kind::engineConfigurationChanged),
                        "Microphone configuration changed while recording"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AudioPlatformError, CodesAndTexts)
{
    struct Case {
        AudioPlatformError error;
        int code;
        const char *text;
    };
    // Codes are not unique: 510 and 515 each cover two errors, and only the text tells those
    // apart. Status values keep their sign, as in -50, but device ids are unsigned, so the largest
    // 32-bit id must print as 4294967295 and not as -1.
    const Case cases[] = {
        {AudioPlatformError::noSystemDefaultInput(), 510, "No system default input device is available"},
        {AudioPlatformError::noConfiguredInput(), 510, "No configured input device is available"},
        {AudioPlatformError::defaultInputUnreadable(-50), 511, "Failed to read default input device: -50"},
        {AudioPlatformError::inputUnitUnavailable(), 513, "Audio engine input unit is unavailable"},
        {AudioPlatformError::bindingFailed(-10851), 514, "Failed to bind audio engine input device: -10851"},
        {AudioPlatformError::boundDeviceUnreadable(7), 515, "Failed to read bound audio input device: 7"},
        {AudioPlatformError::bindingMismatch(41, 4294967295u), 515,
         "Audio engine input binding mismatch: requested 41, actual 4294967295"},
        {AudioPlatformError::deviceNoLongerUsable(42), 516, "Requested audio input device is no longer usable: 42"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.localizedDescription(), QString::fromUtf8(c.text));
    }
}

TEST(RouteRecords, RawValueTablesRoundTrip)
{
    // Sends each source to its raw text and back, so a value missing from either direction of the
    // table shows up.
    for (auto source : {AudioInputRouteSource::primary, AudioInputRouteSource::fallback,
                        AudioInputRouteSource::systemDefaultFallback})
        EXPECT_EQ(audioInputRouteSource::fromRawValue(audioInputRouteSource::rawValue(source)), source);
    EXPECT_EQ(audioInputRouteSource::rawValue(AudioInputRouteSource::systemDefaultFallback), "systemDefaultFallback");
    for (auto stage : {PreferredInputSignalFailureStage::soft, PreferredInputSignalFailureStage::hard})
        EXPECT_EQ(preferredInputSignalFailureStage::fromRawValue(preferredInputSignalFailureStage::rawValue(stage)), stage);
    EXPECT_EQ(preferredInputSignalFailureStage::logValue(std::nullopt), "none");
    // Parsing is case-sensitive, and an unknown text gives an empty result instead of a default
    // source.
    EXPECT_FALSE(audioInputRouteSource::fromRawValue("Primary"));
}

TEST(RouteRecords, SelectionComparisonAndIndicatorEquality)
{
    const AudioInputRouteSelection a{"mic", 41, AudioInputRouteSource::primary};
    EXPECT_FALSE(a.matches(std::nullopt));
    EXPECT_TRUE(a.matches(a));
    // The same id and device number are not enough; a different source makes it a different
    // selection.
    EXPECT_FALSE(a.matches(AudioInputRouteSelection{"mic", 41, AudioInputRouteSource::fallback}));

    using State = RecordingMicrophoneIndicatorState;
    EXPECT_NE(State::resolved(RecordingMicrophoneRole::preferred, "Mic"), State::resolved(RecordingMicrophoneRole::fallback, "Mic"));
    EXPECT_EQ(State::resolved(RecordingMicrophoneRole::fallback, "Mic"), State::resolved(RecordingMicrophoneRole::fallback, "Mic"));
    EXPECT_EQ(State::pending(), State::pending());
    // Pending stays distinct from a resolved state even when the resolved name is empty, so an
    // empty name cannot stand for pending.
    EXPECT_NE(State::pending(), State::resolved(RecordingMicrophoneRole::preferred, ""));
}

TEST(SignalHealthGate, AVerdictReachesTheNextWaitUntilTheCheckIsReArmed)
{
    using Progress = AudioInputSignalHealthProgress;
    AudioInputSignalHealthGate gate;
    gate.reset(0, 0.3);
    // The verdict arrives before anyone waits and has to be kept; otherwise the wait below would
    // block for its full 60 seconds.
    gate.resolve(Progress{Progress::Kind::healthy, 1});
    EXPECT_EQ(gate.wait(std::chrono::seconds(60), {}), (Progress{Progress::Kind::healthy, 1}));

    // A verdict of the previous arming is stale: the wait runs into its time-out instead.
    gate.reset(1, 0.3);
    // A time-out of zero makes the wait report at once what it holds. It comes back as an ordinary
    // result of kind timedOut, not as an exception.
    EXPECT_EQ(gate.wait(std::chrono::seconds(0), {}).kind, Progress::Kind::timedOut);

    gate.reset(2, 0.3);
    // An error can be the verdict too: it is stored like a result and thrown again by the next
    // wait.
    gate.resolve(std::make_exception_ptr(AudioRecordingStartupError::withoutPayload(Kind::engineConfigurationChanged)));
    EXPECT_THROW(gate.wait(std::chrono::seconds(60), {}), AudioRecordingStartupError);
}

TEST(SignalHealthGate, AStopOrACancelledTokenWakesAWaitingStartAsCancelled)
{
    AudioInputSignalHealthGate gate;
    gate.reset(0, 0.12);
    std::atomic<bool> isCancelled{false};
    std::atomic<bool> hasReturned{false};
    std::thread start([&] {
        try {
            // The empty token can never be stopped, so only failWait can end this wait early. If
            // the wake-up were lost, the wait would time out, isCancelled would stay false and the
            // test would fail.
            gate.wait(std::chrono::seconds(60), {});
        } catch (const AudioCaptureCancelled &) {
            isCancelled = true;
        }
        hasReturned = true;
    });
    // failWait only reaches a start already waiting, so it is repeated until the start returns.
    while (!hasReturned) {
        gate.failWait();
        std::this_thread::yield();
    }
    start.join();
    EXPECT_TRUE(isCancelled);

    std::stop_source stop;
    gate.reset(1, 0.12);
    // The stop request may come before or after this thread starts to wait, and both orders must
    // end as cancelled.
    std::thread stopped([&] { EXPECT_THROW(gate.wait(std::chrono::seconds(60), stop.get_token()), AudioCaptureCancelled); });
    stop.request_stop();
    stopped.join();
}

TEST(StartupGate, HandsOverInArrivalOrderWithoutFreeingInBetween)
{
    AudioRecordingStartupGate gate;
    // The gate is free, so the caller gets it immediately and its empty callback is not needed.
    ASSERT_TRUE(gate.acquireOrEnqueue({}));
    std::mutex mutex;
    std::vector<char> resumed;
    std::vector<bool> lockedWhenResumed;
    // Builds a callback that notes who was resumed and whether the gate was locked at that moment.
    // The name is copied because the callback outlives this call. It asks the gate for its state,
    // so release must not hold a lock that isLocked needs while it resumes a waiter.
    auto waiter = [&](char name) {
        return [&, name] {
            std::lock_guard lock(mutex);
            resumed.push_back(name);
            lockedWhenResumed.push_back(gate.isLocked());
        };
    };
    EXPECT_FALSE(gate.acquireOrEnqueue(waiter('B')));
    EXPECT_FALSE(gate.acquireOrEnqueue(waiter('C')));
    EXPECT_EQ(gate.waiterCount(), 2);

    gate.release(); // A -> B
    // Checked with no waiting in between, because release resumes the next waiter before it
    // returns.
    EXPECT_EQ(resumed, (std::vector<char>{'B'}));
    EXPECT_TRUE(gate.isLocked());
    // A newcomer while B holds the gate queues behind C.
    EXPECT_FALSE(gate.acquireOrEnqueue(waiter('D')));
    gate.release(); // B -> C
    gate.release(); // C -> D
    gate.release(); // D -> free
    EXPECT_EQ(resumed, (std::vector<char>{'B', 'C', 'D'}));
    // Each waiter saw a locked gate as it resumed. A moment of freedom between two holders would
    // let a newcomer overtake the queue.
    EXPECT_EQ(lockedWhenResumed, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(gate.isLocked());
}

TEST(StartupGate, ThreadsNeverOverlapInsideTheGate)
{
    AudioRecordingStartupGate gate;
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Construction waits for the gate and the end of the scope gives it back, so
                // everything down to the closing brace runs while holding it.
                AudioRecordingStartupGateHolder holder(gate);
                const int now = ++inside;
                int seen = maxInside.load();
                // Raises the maximum without a lock. A failed exchange reloads seen, and the loop
                // ends once seen is at least now; with two threads inside, now would be 2 and the
                // final check would fail.
                while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
                }
                --inside;
                ++done;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(maxInside.load(), 1);
    // 6 threads times 200 rounds, so no thread was left stranded in the queue.
    EXPECT_EQ(done.load(), 1200);
    EXPECT_FALSE(gate.isLocked());
}

TEST(RecordingStartLifecycle, OnlyThePendingAttemptIsActivatedOnce)
{
    RecordingStartLifecycle lifecycle;
    const QUuid pending = QUuid::createUuid();
    lifecycle.pendingAttemptID = pending;
    // An unknown id must change nothing: the pending attempt stays pending and no attempt becomes
    // active.
    EXPECT_FALSE(lifecycle.activatePendingAttempt(QUuid::createUuid()));
    EXPECT_EQ(lifecycle.pendingAttemptID, pending);
    EXPECT_FALSE(lifecycle.activeAttemptID);
    EXPECT_TRUE(lifecycle.activatePendingAttempt(pending));
    // The first activation has moved the id from pending to active, so repeating it finds nothing
    // pending and fails.
    EXPECT_FALSE(lifecycle.activatePendingAttempt(pending));
    EXPECT_EQ(lifecycle.activeAttemptID, pending);
    EXPECT_FALSE(lifecycle.pendingAttemptID);
}

TEST(ConversionFormats, ValidatesInTheStatedOrder)
{
    // The signature keeps the input exactly as described, with both channels, while the conversion
    // itself works from one channel at the input rate towards 16000 Hz.
    const auto formats = makeConversionFormats({48000, 2, AudioCommonFormat::float32, false}, 16000);
    EXPECT_EQ(formats.signature, (AudioInputBufferFormatSignature{48000, 2, AudioCommonFormat::float32, false}));
    EXPECT_EQ(formats.monoInput.channelCount, 1u);
    EXPECT_EQ(formats.monoTarget.sampleRate, 16000);

    try {
        makeConversionFormats({48000, 2, AudioCommonFormat::int16, true}, 16000);
        FAIL();
    } catch (const AudioRecordingStartupError &error) {
        EXPECT_EQ(error.kind(), Kind::unsupportedInputPCMFormat);
        // The error carries the number of the rejected sample format, and this number appears in
        // its description.
        EXPECT_EQ(error.commonFormatRawValue(), 3u);
    }
    // Zero channels wins over an unsupported sample format.
    try {
        makeConversionFormats({48000, 0, AudioCommonFormat::int16, true}, 16000);
        FAIL();
    } catch (const AudioRecordingStartupError &error) {
        EXPECT_EQ(error.kind(), Kind::invalidInputFormat);
    }
    // Comparisons with NaN are false, so a plain check for a rate of zero or less would let it
    // through; it has to be refused explicitly.
    EXPECT_THROW(makeConversionFormats({std::nan(""), 1, AudioCommonFormat::float32, false}, 16000), AudioRecordingStartupError);
}

TEST(BindingStabilityCounter, CountsEqualValidObservations)
{
    const AudioInputBufferFormatSignature format{48000, 1, AudioCommonFormat::float32, false};
    AudioInputBindingStabilityCounter counter;
    // With two matches required, the first valid observation is not enough and the second is. An
    // invalid one sets the count back to 0, so the next valid observation is again only one of
    // two.
    counter.requiredMatches = 2;
    EXPECT_FALSE(counter.observe(true, format));
    EXPECT_TRUE(counter.observe(true, format));
    EXPECT_FALSE(counter.observe(false, format));
    EXPECT_EQ(counter.matchCount, 0);
    EXPECT_FALSE(counter.observe(true, format));

    // Without a set requirement, a single valid observation is enough. A NaN rate is refused even
    // then, and since NaN is not equal to itself it could not match a repeat either.
    AudioInputBindingStabilityCounter once;
    EXPECT_TRUE(once.observe(true, format));
    EXPECT_FALSE(once.observe(true, AudioInputBufferFormatSignature{std::nan(""), 1, AudioCommonFormat::float32, false}));
}

TEST(SignalHealthTracker, AccumulatesSilencePerGenerationAndPicksTheLiveChannel)
{
    using PK = AudioInputSignalHealthProgress::Kind;
    // 960 samples at 48000 Hz last 0.02 s. Against the 0.03 s required below, one silent buffer is
    // still pending, and a second brings the total to 0.04 s and the verdict.
    const std::vector<float> silent(960, 0.0f);
    std::vector<float> voiced(960, 0.0f);
    voiced[10] = 0.2f;
    AudioInputSignalHealthTracker tracker;
    tracker.requiredZeroDurationSeconds = 0.03;
    EXPECT_EQ(tracker.evaluate({silent}, 1, 48000).kind, PK::pending);
    EXPECT_EQ(tracker.evaluate({silent}, 1, 48000).kind, PK::allChannelsZero);
    EXPECT_EQ(tracker.evaluate({silent}, 2, 48000).kind, PK::pending); // a new generation starts again

    // One sample other than zero is enough to make the input healthy, and the result names the
    // index of the channel that had it, here 1.
    const auto healthy = tracker.evaluate({silent, voiced}, 2, 48000);
    EXPECT_EQ(healthy, (AudioInputSignalHealthProgress{PK::healthy, 1}));
    // A rate of 0 gives no usable duration, so the silence cannot be counted and the check stays
    // pending.
    EXPECT_EQ(tracker.evaluate({silent}, 2, 0).kind, PK::pending);
    // Not-a-number is not exact silence.
    std::vector<float> nanChannel(4, 0.0f);
    nanChannel[1] = std::nanf("");
    EXPECT_EQ(tracker.evaluate({nanChannel}, 2, 48000).kind, PK::healthy);
}

TEST(SelectLoudestChannel, SilenceKeepsAValidChoice)
{
    const std::vector<float> silent(8, 0.0f);
    const std::vector<float> loud(8, 0.5f);
    const std::vector<float> quiet(8, 0.1f);
    // When all channels are silent the current choice is kept if it exists. Without one, or with 5
    // when there are only two channels, the choice falls back to 0.
    EXPECT_EQ(selectLoudestChannel({silent, silent}, 1), 1);
    EXPECT_EQ(selectLoudestChannel({silent, silent}, std::nullopt), 0);
    EXPECT_EQ(selectLoudestChannel({silent, silent}, 5), 0);
    EXPECT_EQ(selectLoudestChannel({quiet, loud}, 0), 1);
    // A tie goes to the lowest index, even though channel 1 was the current choice; the current
    // choice counts only in silence.
    EXPECT_EQ(selectLoudestChannel({loud, loud}, 1), 0);
    EXPECT_FALSE(selectLoudestChannel({}, 0));
}

TEST(ConfigurationChange, DecidedByPhase)
{
    // The phase alone decides: a change during the start is absorbed and stability is counted
    // anew, but once recording runs the capture is no longer valid.
    EXPECT_EQ(decideConfigurationChange(AudioCaptureConfigurationPhase::starting),
              AudioCaptureConfigurationChangeDecision::absorbAndResetStability);
    EXPECT_EQ(decideConfigurationChange(AudioCaptureConfigurationPhase::recording),
              AudioCaptureConfigurationChangeDecision::invalidateCapture);
}

// Gives each test a fresh state and a clock that moves only when told to. The tests pass the time
// into each call, so boundaries can be hit exactly.
class CooldownStateMachine : public ::testing::Test {
protected:
    talvenor::testing::ManualClock clock;
    PreferredInputSignalHealthState state;
};

TEST_F(CooldownStateMachine, EscalatesSoftHardThenRecoveryProbe)
{
    using Stage = PreferredInputSignalFailureStage;
    // Failures of one device climb a ladder: the first returns soft, the second hard, and a later
    // one no stage at all.
    EXPECT_EQ(state.recordFailure("A", 41, clock.monotonicNow()), Stage::soft);
    clock.advance(std::chrono::seconds(10)); // long after the soft cooldown: still escalates
    EXPECT_EQ(state.recordFailure("A", 41, clock.monotonicNow()), Stage::hard);
    EXPECT_TRUE(state.isCoolingDown("A", clock.monotonicNow()));
    // The hard cooldown lasts 120 s. After 119 s there is 1 s left, and at exactly 120 s it is
    // over, so the end itself no longer counts as cooling down.
    clock.advance(std::chrono::seconds(119));
    EXPECT_TRUE(state.isCoolingDown("A", clock.monotonicNow()));
    EXPECT_NEAR(state.remainingCooldown("A", clock.monotonicNow()), 1.0, 1e-9);
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(state.isCoolingDown("A", clock.monotonicNow()));
    EXPECT_EQ(state.failureStage, Stage::hard); // the stage outlives the cooldown
    EXPECT_EQ(state.recordFailure("A", 41, clock.monotonicNow()), std::nullopt); // recovery probe failed
    EXPECT_TRUE(state.isCoolingDown("A", clock.monotonicNow()));                  // and restarts 120 s

    // Only one device is remembered. A failure of B replaces A's record, starts again at soft, and
    // ends the cooldown that A was still in.
    EXPECT_EQ(state.recordFailure("B", 42, clock.monotonicNow()), Stage::soft);
    EXPECT_EQ(state.failedDeviceID, "B");
    EXPECT_FALSE(state.isCoolingDown("A", clock.monotonicNow()));
}

TEST_F(CooldownStateMachine, SoftCooldownBoundaryAndWallClockSteps)
{
    // The soft cooldown lasts 3 s: after 2.9 s there is 0.1 s left, and at 3.0 s it is over and
    // the remainder is exactly 0.
    state.recordFailure("A", 41, clock.monotonicNow());
    clock.setWallTime(QDateTime::currentDateTimeUtc().addYears(5)); // a wall-clock step changes nothing
    clock.advance(std::chrono::milliseconds(2900));
    EXPECT_TRUE(state.isCoolingDown("A", clock.monotonicNow()));
    EXPECT_NEAR(state.remainingCooldown("A", clock.monotonicNow()), 0.1, 1e-9);
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(state.isCoolingDown("A", clock.monotonicNow()));
    EXPECT_EQ(state.remainingCooldown("A", clock.monotonicNow()), 0.0);
    // A failure stamped later than now still counts as cooling down.
    state.lastFailureAt = clock.monotonicNow() + std::chrono::seconds(5);
    EXPECT_TRUE(state.isCoolingDown("A", clock.monotonicNow()));
}

TEST(OnboardingMicrophoneInputPolicy, NeedsASustainedLevel)
{
    OnboardingMicrophoneInputPolicy policy;
    // The first loud level only starts the run. At 0.2 s it is still too short and at 0.25 s it is
    // long enough; from then on the answer stays true, even for silence.
    EXPECT_FALSE(policy.registerLevel(0.003f, 0.0));
    EXPECT_FALSE(policy.registerLevel(0.003f, 0.2));
    EXPECT_TRUE(policy.registerLevel(0.003f, 0.25));
    EXPECT_TRUE(policy.registerLevel(0.0f, 0.3));

    OnboardingMicrophoneInputPolicy interrupted;
    EXPECT_FALSE(interrupted.registerLevel(0.003f, 0.0));
    // 0.001 is too quiet and breaks the run, so counting starts again at 0.25. At 0.4 only 0.15 s
    // have passed, and at 0.5 the full 0.25 s are reached.
    EXPECT_FALSE(interrupted.registerLevel(0.001f, 0.2));
    EXPECT_FALSE(interrupted.registerLevel(0.003f, 0.25));
    EXPECT_FALSE(interrupted.registerLevel(0.003f, 0.4));
    EXPECT_TRUE(interrupted.registerLevel(0.003f, 0.5));
}

} // namespace
