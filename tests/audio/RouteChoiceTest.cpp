/*
 * Checks how the routing service chooses the microphone for a recording, using a catalogue the
 * tests fill and a clock they move by hand. The settings name a preferred device and a fallback;
 * resolveRoute turns them into a route or nothing, while prepareRoute also waits for the device to
 * be stable and throws when there is no route. A recorded signal failure starts a cooldown during
 * which the fallback takes over. The tests compare whole lists of log events and cache
 * invalidations, so a log tail is opened, or a list cleared, just before the step being judged.
 */
#include "core/LanguageManager.h"
#include "audio/AudioRecordingStartupError.h"
#include "audio/AudioSettingsKeys.h"
#include "support/AudioTestSupport.h"
#include "support/RoutingFixture.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <future>

using namespace talvenor;
using talvenor::testing::DebugLogTail;

namespace {

// Gives each test two external microphones and a built-in one that is the system default. No
// preferred device is stored, which the service treats as a preference for the system default.
class RouteChoice : public talvenor::testing::RoutingFixture {
protected:
    void SetUp() override
    {
        // The catalogue hands out the numbers, so the tests compare against these members and not
        // against fixed values.
        micA = catalog.addDevice("mic-a", "Mic A", "Acme");
        micB = catalog.addDevice("mic-b", "Mic B", "Other");
        builtIn = catalog.addDevice("builtin", "Built-in", "", transportType::kBuiltIn);
        catalog.setDefaultInputDevice(builtIn);
    }
    // Leaving out the manufacturer stores an empty one, so nothing remains from an earlier call.
    // Changing these settings can itself invalidate prepared routes, so tests that count
    // invalidations clear the list after calling this.
    void prefer(const QString &id, const QString &name, const QString &manufacturer = {})
    {
        settings.setPreferredAudioInputDeviceId(id);
        settings.setPreferredAudioInputDeviceName(name);
        settings.setPreferredAudioInputDeviceManufacturer(manufacturer);
    }
    quint32 micA = 0;
    quint32 micB = 0;
    quint32 builtIn = 0;
};

// The built-in device is the system default here, yet the stored preference wins and the route
// counts as primary.
TEST_F(RouteChoice, PreferredDeviceIsThePrimaryRoute)
{
    prefer("mic-a", "Mic A", "Acme");
    const auto route = routing.resolveRoute(AudioInputRouteMode::configured, std::nullopt);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->selection, (AudioInputRouteSelection{"mic-a", micA, AudioInputRouteSource::primary}));
    EXPECT_EQ(route->name, "Mic A");
}

TEST_F(RouteChoice, SystemDefaultPreferredWithUnusableDefaultNeverFallsBack)
{
    // The fallback is present and usable, so the missing route below can only come from the rule
    // that a preferred system default is never replaced.
    settings.setSelectedAudioInputDeviceId("mic-b");
    catalog.setDefaultInputDevice(std::nullopt);
    DebugLogTail log;
    EXPECT_FALSE(routing.resolveRoute(AudioInputRouteMode::configured, std::nullopt));
    EXPECT_EQ(log.deviceEvents(), QStringList{"configured_input_route_unavailable fallbackDeviceId=mic-b"});

    catalog.setDefaultInputDevice(builtIn);
    const auto route = routing.resolveRoute(AudioInputRouteMode::configured, std::nullopt);
    ASSERT_TRUE(route);
    // The selection keeps "system_default" as its id, while the number and the name belong to the
    // device behind it.
    EXPECT_EQ(route->selection, (AudioInputRouteSelection{"system_default", builtIn, AudioInputRouteSource::primary}));
    EXPECT_EQ(route->name, "Built-in");
}

TEST_F(RouteChoice, ExcludedPreferredDeviceUsesTheFallback)
{
    prefer("mic-a", "Mic A", "Acme");
    settings.setSelectedAudioInputDeviceId("mic-b");
    AudioInputStartupRouteSession session = routing.makeStartupRouteSession();
    // Exclusion goes by device number and lasts only as long as this session; the stored settings
    // stay as they are.
    session.excludedDeviceNumbers.insert(micA);
    DebugLogTail log;
    const auto route = routing.resolveRoute(AudioInputRouteMode::configured, session);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->selection, (AudioInputRouteSelection{"mic-b", micB, AudioInputRouteSource::fallback}));
    // The stage is "none" with 0 ms left because the device was excluded by the session and not by
    // a recorded signal failure.
    EXPECT_EQ(log.deviceEvents(), QStringList{"preferred_missing_fallback_used fallbackDeviceId=mic-b source=fallback "
                                              "signalFailureStage=none signalCooldownRemainingMs=0"});
    // With the exclusion lifted, this flag alone is enough to pass over a preferred device that is
    // present.
    session.prefersFallback = true;
    session.excludedDeviceNumbers.clear();
    EXPECT_EQ(routing.resolveRoute(AudioInputRouteMode::configured, session)->selection.source, AudioInputRouteSource::fallback);
}

TEST_F(RouteChoice, SystemDefaultFallbackExcludedGivesNoRoute)
{
    prefer("missing", "Missing");
    // The fields are the preferred id, the fallback id, the excluded numbers and whether the
    // fallback is preferred. "system_default" leads to the built-in device, so excluding that
    // number closes the fallback too, and the two other microphones are not tried.
    AudioInputStartupRouteSession session{"missing", "system_default", {builtIn}, false};
    EXPECT_FALSE(routing.resolveRoute(AudioInputRouteMode::configured, session));
    session.excludedDeviceNumbers.clear();
    const auto route = routing.resolveRoute(AudioInputRouteMode::configured, session);
    ASSERT_TRUE(route);
    // A fallback that follows the system default has a source of its own, distinct from a fallback
    // naming a device.
    EXPECT_EQ(route->selection.source, AudioInputRouteSource::systemDefaultFallback);
}

TEST_F(RouteChoice, PreferredOnlyIgnoresCooldownsAndReportsTheOnboardingText)
{
    prefer("mic-a", "Mic A", "Acme");
    // In the configured mode this failure would send the route to the fallback. The preferred-only
    // mode still returns the failed device.
    routing.recordPreferredSignalFailure({"mic-a", "Mic A", micA, AudioInputRouteSource::primary}, clock.monotonicNow());
    const auto route = routing.resolveRoute(AudioInputRouteMode::preferredOnly, std::nullopt);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->selection.deviceNumber, micA);

    catalog.removeDevice(micA);
    // A usable fallback is on offer, so the error shows that this mode does not turn to it even
    // when the preferred device is gone.
    settings.setSelectedAudioInputDeviceId("mic-b");
    try {
        routing.prepareRoute(AudioInputRouteMode::preferredOnly, false, std::nullopt);
        // Reached only if nothing was thrown; it fails the test and returns.
        FAIL();
    } catch (const AudioPlatformError &error) {
        EXPECT_EQ(error.code(), 510);
        // Compared with the looked-up text, so the check does not depend on the language in use.
        EXPECT_EQ(error.localizedDescription(), localizedString("onboarding.microphone.device_unavailable"));
    }
}

TEST_F(RouteChoice, CoolingDownPreferredWithoutFallbackReportsDigitalSilence)
{
    prefer("mic-a", "Mic A", "Acme");
    // Names a device that is not in the catalogue. The preferred device is therefore present but
    // cooling down, with nothing to replace it.
    settings.setSelectedAudioInputDeviceId("gone");
    routing.recordPreferredSignalFailure({"mic-a", "Mic A", micA, AudioInputRouteSource::primary}, clock.monotonicNow());
    try {
        routing.prepareRoute(AudioInputRouteMode::configured, false, std::nullopt);
        FAIL();
    } catch (const AudioRecordingStartupError &error) {
        // The error blames the signal and names the preferred device, which differs from the plain
        // "no device" error further down.
        EXPECT_EQ(error.kind(), AudioRecordingStartupError::Kind::inputSignalUnavailable);
        EXPECT_EQ(error.deviceID(), "mic-a");
        EXPECT_EQ(error.source(), AudioInputRouteSource::primary);
    }
    // The soft cooldown lasts 3 seconds, so after exactly 3 the device may be used again.
    clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(routing.prepareRoute(AudioInputRouteMode::configured, false, std::nullopt).deviceNumber, micA);

    catalog.removeDevice(micA);
    try {
        routing.prepareRoute(AudioInputRouteMode::configured, false, std::nullopt);
        FAIL();
    } catch (const AudioPlatformError &error) {
        // With the preferred device gone from the catalogue there is no signal to blame, so the
        // error changes type as well as text.
        EXPECT_EQ(error.localizedDescription(), "No configured input device is available");
    }
}

TEST_F(RouteChoice, SystemDefaultModeNamesTheDefaultDeviceOrFails)
{
    const auto route = routing.resolveRoute(AudioInputRouteMode::systemDefault, std::nullopt);
    ASSERT_TRUE(route);
    // Asked for directly, the system default is marked systemDefaultFallback; reached through the
    // configured mode as the preferred choice, it is marked primary.
    EXPECT_EQ(route->selection, (AudioInputRouteSelection{"system_default", builtIn, AudioInputRouteSource::systemDefaultFallback}));
    EXPECT_EQ(route->name, "Built-in");
    catalog.setDefaultInputDevice(std::nullopt);
    try {
        routing.prepareRoute(AudioInputRouteMode::systemDefault, false, std::nullopt);
        FAIL();
    } catch (const AudioPlatformError &error) {
        EXPECT_EQ(error.code(), 510);
        EXPECT_EQ(error.localizedDescription(), "No system default input device is available");
    }
    // Reading the default device directly fails with the same type of error and does not return an
    // empty result.
    EXPECT_THROW(routing.readDefaultInputDevice(), AudioPlatformError);
}

TEST_F(RouteChoice, ADeviceWithANewUidIsFoundAgainByNameAndManufacturer)
{
    // The stray spaces and the line break must not prevent the match: " Acme " has to find "Acme".
    prefer("old-uid", "  Mic A\n", " Acme ");
    settings.setPreferredAudioInputDeviceModelID("ignored-model");
    const auto route = routing.resolveRoute(AudioInputRouteMode::configured, std::nullopt);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->selection.selectedDeviceID, "mic-a");
    // Resolving the route also repairs the settings. The new id and the trimmed name are stored,
    // and the model id that did not match is replaced by the empty one of the device found.
    EXPECT_EQ(settings.preferredAudioInputDeviceId(), "mic-a");
    EXPECT_EQ(settings.preferredAudioInputDeviceName(), "Mic A");
    EXPECT_EQ(settings.preferredAudioInputDeviceModelID(), "");

    // The same name from another manufacturer is a different device, so no match is made.
    prefer("other-uid", "Mic A", "Someone else");
    EXPECT_FALSE(routing.resolvePreferredDevice(devices.currentInputDevices()));
}

// Every capture start refreshes the preferred identity from its start thread. Only an identity
// that changes waits for the main thread, which may be busy with the key press that started it.
TEST_F(RouteChoice, AStartThreadWaitsForTheMainThreadOnlyToStoreAChangedIdentity)
{
    using namespace std::chrono_literals;
    prefer("mic-a", "Mic A", "Acme");
    // prefer stores only three fields of the identity. This call completes the rest, so the next
    // one finds nothing to store.
    routing.makeStartupRouteSession(); // the whole identity stored, here on the main thread
    // The launch policy forces a separate thread. A deferred call would run on the main thread
    // inside get and would prove nothing.
    const auto fromStartThread = [this] {
        return std::async(std::launch::async, [this] { return routing.makeStartupRouteSession(); });
    };
    // Processes events between short waits, so a worker waiting for the main thread can finish. It
    // gives up after 500 turns of 10 ms, about 5 seconds.
    const auto turnMainThreadUntilReady = [](std::future<AudioInputStartupRouteSession> &session) {
        for (int turn = 0; turn < 500 && session.wait_for(10ms) != std::future_status::ready; ++turn)
            QCoreApplication::processEvents();
    };

    std::future<AudioInputStartupRouteSession> unchanged = fromStartThread();
    // The main thread sits in this wait without processing events, so a result within 2 seconds
    // cannot have needed it.
    const bool isAnsweredWithoutMainThread = unchanged.wait_for(2s) == std::future_status::ready;
    // Runs before the check, so a worker that does need the main thread is released and the test
    // fails instead of hanging in get.
    turnMainThreadUntilReady(unchanged);
    EXPECT_TRUE(isAnsweredWithoutMainThread);
    EXPECT_EQ(unchanged.get().preferredDeviceID, "mic-a");

    // The device is found again by name after its identifier changed: stored on the main thread,
    // and the start's session already names the new identifier.
    settings.setPreferredAudioInputDeviceId("old-uid");
    std::future<AudioInputStartupRouteSession> changed = fromStartThread();
    // Still unfinished after 200 ms, because storing the new id needs the main thread, which is
    // blocked here.
    EXPECT_EQ(changed.wait_for(200ms), std::future_status::timeout);
    turnMainThreadUntilReady(changed);
    // get would block for as long as the worker is stuck, so readiness is asserted first.
    ASSERT_EQ(changed.wait_for(0ms), std::future_status::ready);
    EXPECT_EQ(changed.get().preferredDeviceID, "mic-a");
    EXPECT_EQ(settings.preferredAudioInputDeviceId(), "mic-a");
    // Read back from the store as well, to show that the new id went further than the settings
    // object.
    EXPECT_EQ(store.value(QLatin1String(audioSettingsKeys::kPreferredAudioInputDeviceId)).toString(), "mic-a");
}

// Walks through the stages by the clock. A failure at 0 s is soft and lasts 3 s. At 5 s the device
// is back and fails again, which is hard and lasts 120 s. At 65 s the fallback is still used, at
// 125 s the device gets another try, and its third failure is hard again.
TEST_F(RouteChoice, SignalFailuresEscalateExcludeAndLog)
{
    prefer("mic-a", "Mic A", "Acme");
    settings.setSelectedAudioInputDeviceId("mic-b");
    const AudioInputRoutePreparation primary{"mic-a", "Mic A", micA, AudioInputRouteSource::primary};
    cacheInvalidations.clear();
    DebugLogTail log;
    routing.recordPreferredSignalFailure(primary, clock.monotonicNow());
    auto route = routing.resolveRoute(AudioInputRouteMode::configured, std::nullopt);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->selection.selectedDeviceID, "mic-b");
    // While the cooldown runs, a new session starts with the failed device already excluded.
    EXPECT_EQ(routing.makeStartupRouteSession().excludedDeviceNumbers, QSet<quint32>{micA});

    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(routing.resolveRoute(AudioInputRouteMode::configured, std::nullopt)->selection.selectedDeviceID, "mic-a");
    routing.recordPreferredSignalFailure(primary, clock.monotonicNow());
    clock.advance(std::chrono::seconds(60));
    EXPECT_EQ(routing.resolveRoute(AudioInputRouteMode::configured, std::nullopt)->selection.selectedDeviceID, "mic-b");
    clock.advance(std::chrono::seconds(60));
    EXPECT_EQ(routing.resolveRoute(AudioInputRouteMode::configured, std::nullopt)->selection.selectedDeviceID, "mic-a");
    routing.recordPreferredSignalFailure(primary, clock.monotonicNow());

    // The list is exact, so it also shows what is silent: choosing the preferred device at 5 s and
    // 125 s logs nothing, and neither does making a session. The 60000 ms are the 120 s cooldown
    // less the 60 s gone by.
    EXPECT_EQ(log.deviceEvents(),
              (QStringList{"preferred_signal_soft_failure device=mic-a coreAudioId=" + QString::number(micA) + " softCooldownSeconds=3",
                           "preferred_missing_fallback_used fallbackDeviceId=mic-b source=fallback signalFailureStage=soft signalCooldownRemainingMs=3000",
                           "preferred_signal_confirmation_failed device=mic-a coreAudioId=" + QString::number(micA) + " hardCooldownSeconds=120",
                           "preferred_missing_fallback_used fallbackDeviceId=mic-b source=fallback signalFailureStage=hard signalCooldownRemainingMs=60000",
                           "preferred_signal_confirmation_failed device=mic-a coreAudioId=" + QString::number(micA) + " hardCooldownSeconds=120 recoveryProbe=true"}));
    // One invalidation for each of the three failures.
    EXPECT_EQ(cacheInvalidations, QStringList(3, "preferred_signal_failure"));

    // Failures of a fallback route or of the system default change nothing.
    routing.recordPreferredSignalFailure({"mic-b", "Mic B", micB, AudioInputRouteSource::fallback}, clock.monotonicNow());
    routing.recordPreferredSignalFailure({"system_default", "Built-in", builtIn, AudioInputRouteSource::primary}, clock.monotonicNow());
    EXPECT_EQ(routing.signalHealthState().failedDeviceID, "mic-a");
    EXPECT_EQ(cacheInvalidations.size(), 3);

    // Recovery counts only for the device that failed. Another id returns false and leaves the
    // record alone.
    EXPECT_FALSE(routing.recordPreferredSignalRecovered("mic-b"));
    EXPECT_TRUE(routing.recordPreferredSignalRecovered("mic-a"));
    EXPECT_FALSE(routing.signalHealthState().failureStage);
    // After the recovery the failure stage is empty and the hard cooldown stands at 120 seconds.
    EXPECT_EQ(routing.signalHealthState().hardCooldown.count(), 120.0);
}

TEST_F(RouteChoice, ReconnectAfterAbsenceClearsTheFailure)
{
    prefer("mic-a", "Mic A", "Acme");
    routing.recordPreferredSignalFailure({"mic-a", "Mic A", micA, AudioInputRouteSource::primary}, clock.monotonicNow());
    routing.updatePreferredConnectionState(true, "mic-a"); // no earlier absence: kept
    EXPECT_TRUE(routing.signalHealthState().failureStage);
    routing.updatePreferredConnectionState(false, "mic-a");
    // Opened after the absence was reported, so the list below holds only what the return of the
    // device logs.
    DebugLogTail log;
    routing.updatePreferredConnectionState(true, "mic-a");
    EXPECT_FALSE(routing.signalHealthState().failureStage);
    EXPECT_EQ(log.deviceEvents(), QStringList{"preferred_signal_reset_after_reconnect device=mic-a"});
}

TEST_F(RouteChoice, PrepareRouteWaitsForThreeChecksAndStoresThePrediction)
{
    prefer("mic-a", "Mic A", "Acme");
    std::optional<AudioInputRoutePreparation> chosen;
    DebugLogTail log;
    // The callback receives the chosen route, which must equal the one returned at the end.
    const auto preparation = routing.prepareRoute(AudioInputRouteMode::configured, false, std::nullopt,
                                                  [&](const AudioInputRoutePreparation &p) { chosen = p; });
    EXPECT_EQ(chosen, preparation);
    EXPECT_EQ(sleeps, 2); // three checks, two intervals
    EXPECT_EQ(log.deviceEvents(), QStringList{QString("input_route_prepared id=mic-a name=Mic A coreAudioId=%1 source=primary alive=true stable=true").arg(micA)});
    // A successful preparation also stores the prediction, so the indicator can name the
    // microphone without resolving the route again.
    EXPECT_EQ(routing.cachedRoutePrediction(), RecordingMicrophoneIndicatorState::resolved(RecordingMicrophoneRole::preferred, "Mic A"));

    DebugLogTail invalidation;
    routing.invalidateRoutePrediction("device_hotplug_coreaudio");
    // The second call finds nothing stored and logs nothing, which is why one line is expected for
    // two calls.
    routing.invalidateRoutePrediction("device_hotplug_coreaudio");
    EXPECT_EQ(invalidation.deviceEvents(), QStringList{"microphone_route_prediction_invalidated reason=device_hotplug_coreaudio"});
    EXPECT_FALSE(routing.cachedRoutePrediction());
}

TEST_F(RouteChoice, AFlickeringDeviceRestartsTheRunOfChecks)
{
    // The hook runs at each sleep with its number, counted from 1. The first sleep takes the input
    // channels away, which makes the second check fail, and the next sleep gives them back.
    onSleep = [this](int sleep) {
        catalog.updateDevice(micA, [sleep](AudioSourceDescription &d) { d.inputChannelCount = sleep == 1 ? 0 : 2; });
    };
    // Three passes in a row are required, 50 ms apart and within 1500 ms. A failed check sets the
    // run back to zero, so the first pass does not count.
    routing.waitForRouteStability(micA, 3, std::chrono::milliseconds(50), std::chrono::milliseconds(1500));
    EXPECT_EQ(sleeps, 4); // pass, fail, pass, pass, pass
}

TEST_F(RouteChoice, AnUnusableDeviceTimesOut)
{
    catalog.updateDevice(micA, [](AudioSourceDescription &d) { d.isAlive = false; });
    DebugLogTail log;
    try {
        routing.waitForRouteStability(micA, 3, std::chrono::milliseconds(50), std::chrono::milliseconds(1500));
        FAIL();
    } catch (const AudioRecordingStartupError &error) {
        EXPECT_EQ(error.kind(), AudioRecordingStartupError::Kind::routeStabilityTimedOut);
    }
    // 1500 ms divided into intervals of 50 ms gives 30 sleeps before the wait gives up.
    EXPECT_EQ(sleeps, 30);
    EXPECT_EQ(log.deviceEvents(), QStringList{QString("input_route_stability_timeout targetCoreAudioId=%1").arg(micA)});

    std::stop_source stop;
    // The stop is requested before the wait begins. The device is still dead, so without the token
    // the same call would end in the timeout above.
    stop.request_stop();
    EXPECT_THROW(routing.waitForRouteStability(micA, 3, std::chrono::milliseconds(50), std::chrono::milliseconds(1500),
                                               stop.get_token()),
                 AudioCaptureCancelled);
}

TEST_F(RouteChoice, PredictionNamesThePreferredOrTheFallbackWhileCoolingDown)
{
    prefer("mic-a", " Mic A ", "Acme");
    settings.setSelectedAudioInputDeviceId("mic-b");
    auto prediction = routing.predictMicrophone();
    ASSERT_TRUE(prediction);
    EXPECT_EQ(prediction->role, RecordingMicrophoneRole::preferred);
    // The spaces around the stored name are gone from the prediction.
    EXPECT_EQ(prediction->deviceName, "Mic A");
    routing.recordPreferredSignalFailure({"mic-a", "Mic A", micA, AudioInputRouteSource::primary}, clock.monotonicNow());
    prediction = routing.predictMicrophone();
    ASSERT_TRUE(prediction);
    // The prediction follows the same cooldown as the real route, so the name shown is that of the
    // microphone that would record.
    EXPECT_EQ(prediction->role, RecordingMicrophoneRole::fallback);
    EXPECT_EQ(prediction->deviceName, "Mic B");
    settings.setSelectedAudioInputDeviceId("gone");
    // The preferred device is present but cooling down and the fallback is gone, so no name is
    // given rather than a wrong one.
    EXPECT_FALSE(routing.predictMicrophone());
}

TEST_F(RouteChoice, SettingChangesInvalidateWhatWasPrepared)
{
    prefer("mic-a", "Mic A", "Acme");
    routing.recordPreferredSignalFailure({"mic-a", "Mic A", micA, AudioInputRouteSource::primary}, clock.monotonicNow());
    // The preference and the failure above invalidate things too; only the setting changes below
    // are to be counted.
    cacheInvalidations.clear();
    QSignalSpy preferredChanged(&routing, &AudioInputDeviceRoutingService::preferredSettingChanged);

    settings.setSelectedAudioInputDeviceId("mic-b");
    EXPECT_EQ(cacheInvalidations, QStringList{"fallback_setting_changed"});
    EXPECT_TRUE(routing.signalHealthState().failureStage); // a fallback change keeps the failure record
    settings.setSelectedAudioInputDeviceId("mic-b");
    // Storing the value that is already set is not a change, so the count stays at 1.
    EXPECT_EQ(cacheInvalidations.size(), 1);

    settings.setPreferredAudioInputDeviceId("mic-b");
    // Only a change of the preferred device sends this signal: the fallback change before it is
    // not counted.
    EXPECT_EQ(preferredChanged.count(), 1);
    EXPECT_EQ(cacheInvalidations, (QStringList{"fallback_setting_changed", "preferred_setting_changed"}));
}

} // namespace
