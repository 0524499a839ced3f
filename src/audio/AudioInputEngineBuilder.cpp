/*
 * Turns a chosen input route into a prepared capture engine: it creates the engine, binds the
 * device, waits until binding and hardware format settle, installs the tap and prepares the engine
 * without starting it. The route is resolved again at several points on the way, and a result that
 * differs from the requested route ends the attempt with an exception. A prepared engine can later
 * be tested for reuse, and a running one can be watched until its configuration generation stops
 * changing. Both waits poll against a monotonic deadline and stop on cancellation.
 */
#include "audio/AudioInputEngineBuilder.h"

#include "audio/AudioCaptureConfigurationState.h"
#include "audio/AudioCaptureEnvironment.h"
#include "audio/AudioCaptureInvalidation.h"
#include "audio/AudioEngineInputBinding.h"
#include "audio/AudioInputDeviceList.h"
#include "audio/AudioInputDeviceRoutingService.h"
#include "audio/AudioLogging.h"
#include "audio/AudioRecordingStartupError.h"
#include "core/LogText.h"
#include "platform/Clock.h"

#include <condition_variable>
#include <mutex>

namespace talvenor {

namespace {

using namespace std::chrono_literals;

constexpr quint32 kTapBufferFrames = 1024;
constexpr int kBindingStabilitySamples = 6;
// At 50 ms between samples, the 1500 ms limit leaves room for about thirty samples.
constexpr auto kBindingStabilityInterval = 50ms;
constexpr auto kBindingStabilityTimeout = 1500ms;
// Three equal readings need two sleeps, so the shortest configuration wait is about 100 ms of the
// 750 ms allowed.
constexpr int kConfigurationStabilityChecks = 3;
constexpr auto kConfigurationStabilityInterval = 50ms;
constexpr auto kConfigurationStabilityTimeout = 750ms;

AudioStreamFormat fromEngineFormat(const AudioCaptureStreamFormat &format)
{
    return {format.sampleRate, format.channelCount, AudioCommonFormat(format.commonFormat), format.isInterleaved};
}

AudioCaptureStreamFormat toEngineFormat(const AudioStreamFormat &format)
{
    return {format.sampleRate, format.channelCount, quint32(format.commonFormat), format.isInterleaved};
}

// Reduces a format to the four fields that decide whether two readings count as the same; the
// stability wait and canReuse both compare through it.
AudioInputBufferFormatSignature signatureOf(const AudioStreamFormat &format)
{
    return {format.sampleRate, format.channelCount, format.commonFormat, format.isInterleaved};
}

// All three fields must agree. The same device reached through another source counts as a
// different route, and so does an unchanged identifier that now has a new device number.
bool sameRoute(const AudioInputRouteSelection &selection, const AudioInputRoutePreparation &route)
{
    return selection.selectedDeviceID == route.selectedDeviceId && selection.deviceNumber == route.deviceNumber
        && selection.source == route.source;
}

} // namespace

// The common format appears as its raw number, so log lines have to be read against the enum.
QString describeStreamFormat(const AudioStreamFormat &format)
{
    return QStringLiteral("%1Hz/%2ch/%3/%4")
        .arg(AudioRecordingStartupError::formatSampleRate(format.sampleRate))
        .arg(format.channelCount)
        .arg(quint32(format.commonFormat))
        .arg(format.isInterleaved ? QStringLiteral("interleaved") : QStringLiteral("deinterleaved"));
}

// Takes a callable instead of a session: it is called again for each route resolution, so the
// result follows the session as it is at that moment.
AudioInputEngineBuilder::AudioInputEngineBuilder(const AudioCaptureEnvironment &environment,
                                                 AudioInputRouteMode inputRouteMode, RouteSessionSource routeSession)
    : m_environment(environment)
    , m_inputRouteMode(inputRouteMode)
    , m_routeSession(std::move(routeSession))
{
}

// Leaves no half-built engine behind on failure: until the return, the local shared_ptr is this
// method's hold on the engine, and an exception releases it. The attempt identifier ties the log
// lines of one build together.
PreparedAudioInputEngine AudioInputEngineBuilder::build(const AudioInputRoutePreparation &route, TapHandler tap,
                                                        std::stop_token token) const
{
    const QUuid attemptID = QUuid::createUuid();
    const QString attemptText = attemptID.toString(QUuid::WithoutBraces).toUpper();
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Engine construction begin attemptID=%1 requestedDevice=%2 source=%3")
                             .arg(attemptText)
                             .arg(route.deviceNumber)
                             .arg(audioInputRouteSource::rawValue(route.source)));
    std::shared_ptr<AudioCaptureEngine> engine = m_environment.engineFactory.createEngine();
    if (!engine)
        throw AudioPlatformError::inputUnitUnavailable();
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Engine input node acquired attemptID=%1").arg(attemptText));
    // The route was chosen before this call, so it is confirmed before the engine is bound to a
    // device that may no longer be the right one.
    checkRouteUnchanged(route);
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Engine input binding begin attemptID=%1").arg(attemptText));
    audioEngineInputBinding::ensure(*engine, route.selectedDeviceId, route.deviceNumber);
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Engine input binding completed attemptID=%1").arg(attemptText));
    // The tap needs a fixed format, so it is installed only after the binding and the format have
    // settled.
    const AudioStreamFormat format = waitForInputBindingAndFormatStability(*engine, route, attemptID, token);
    checkRouteUnchanged(route);
    auto cache = std::make_shared<AudioInputConversionContextCache>(kTargetSampleRate);
    // The result is dropped on purpose: the call is made for its effect on the cache, so the
    // settled format is requested here before the first buffer arrives.
    cache->context(format);
    // The closure owns the handler and shares the cache with the returned object, so the cache
    // lives as long as either of them. The handler receives the format of each buffer, not the one
    // the tap was installed with.
    engine->installTap(kTapBufferFrames, toEngineFormat(format),
                       [tap = std::move(tap), cache](const AudioCaptureStreamFormat &bufferFormat,
                                                     const AudioCaptureEngine::Channels &channels) {
                           tap(fromEngineFormat(bufferFormat), channels, cache);
                       });
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Input tap installed attemptID=%1").arg(attemptText));
    try {
        engine->prepare();
    } catch (...) {
        // The tap is already installed at this point and has to go before the error leaves,
        // otherwise the engine would keep the closure with the handler and cache. The bare rethrow
        // preserves the original exception type.
        engine->removeTap();
        throw;
    }
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Engine prepared attemptID=%1").arg(attemptText));
    // Route and tap format travel with the engine because canReuse later compares them with the
    // current state.
    return {attemptID, std::move(engine), std::move(cache), format, route};
}

// Samples the route, the bound device and the hardware format until the counter reports them
// stable, and returns the format of that last sample. It ends by exception on timeout,
// cancellation or a changed route.
AudioStreamFormat AudioInputEngineBuilder::waitForInputBindingAndFormatStability(AudioCaptureEngine &engine,
                                                                                 const AudioInputRoutePreparation &route,
                                                                                 const QUuid &attemptID,
                                                                                 std::stop_token token) const
{
    const QString attemptText = attemptID.toString(QUuid::WithoutBraces).toUpper();
    Clock &clock = m_environment.clock;
    const MonotonicTime deadline = clock.monotonicNow() + kBindingStabilityTimeout;
    AudioInputBindingStabilityCounter counter;
    counter.requiredMatches = std::max(1, kBindingStabilitySamples);
    for (int sample = 1;; ++sample) {
        // Tested only at the start of a round, so a sample begun in time still counts if it
        // finishes after the deadline. The timeout also takes precedence over a cancellation that
        // arrives by then.
        if (clock.monotonicNow() > deadline) {
            audioLog::systemLine(QStringLiteral("[AudioRecorder] Input binding and format stability timed out "
                                                "attemptID=%1 requestedDevice=%2")
                                     .arg(attemptText)
                                     .arg(route.deviceNumber));
            throw AudioRecordingStartupError::withoutPayload(
                AudioRecordingStartupError::Kind::inputBindingFormatStabilityTimedOut);
        }
        throwIfCancelled(token);
        checkRouteUnchanged(route);
        const quint32 boundDevice = audioEngineInputBinding::readBoundInputDevice(engine);
        bool isRouteActive = false;
        // For the system default, the route is active while its number equals the current default
        // input; the bound device is then only logged. For a selected device the engine itself
        // must report it: a route to 41 is inactive while the engine still reports 52.
        if (route.selectedDeviceId == kSystemDefaultDeviceId)
            isRouteActive = route.deviceNumber == m_environment.routing.readDefaultInputDevice();
        else
            isRouteActive = route.deviceNumber == boundDevice;
        const AudioStreamFormat format = fromEngineFormat(engine.inputFormat());
        // Inactive samples are passed on as well, so the counter sees every interruption and not
        // just the matches.
        const bool isStable = counter.observe(isRouteActive, signatureOf(format));
        audioLog::systemLine(QStringLiteral("[AudioRecorder] Input binding sample attemptID=%1 sample=%2 requestedDevice=%3 "
                                            "actualDevice=%4 routeActive=%5 hardwareFormat=%6 stable=%7")
                                 .arg(attemptText)
                                 .arg(sample)
                                 .arg(route.deviceNumber)
                                 .arg(boundDevice)
                                 .arg(logText::boolText(isRouteActive))
                                 .arg(describeStreamFormat(format))
                                 .arg(logText::boolText(isStable)));
        if (!isStable) {
            sleep(kBindingStabilityInterval, token);
            continue;
        }
        // Reading the device and format takes time after the check at the top of the round, so the
        // route is confirmed once more before the format is handed out.
        checkRouteUnchanged(route);
        audioLog::systemLine(QStringLiteral("[AudioRecorder] Input binding and format stable attemptID=%1 samples=%2 "
                                            "requestedDevice=%3 actualDevice=%4 tapFormat=%5")
                                 .arg(attemptText)
                                 .arg(sample)
                                 .arg(route.deviceNumber)
                                 .arg(boundDevice)
                                 .arg(describeStreamFormat(format)));
        return format;
    }
}

// Checks from the outside in: the route must still resolve, the binding must verify, the engine
// must be stopped and on the same route, and its format must be unchanged. A binding error is
// logged and means no reuse.
bool AudioInputEngineBuilder::canReuse(const PreparedAudioInputEngine &prepared) const
{
    const auto resolved = m_environment.routing.resolveRoute(m_inputRouteMode, m_routeSession());
    if (!resolved)
        return false;
    try {
        verifyInputBinding(*prepared.engine, prepared.route);
    } catch (...) {
        audioLog::systemLine(QStringLiteral("[AudioRecorder] Prepared engine validation failed error=%1")
                                 .arg(describeCaptureError(std::current_exception())));
        return false;
    }
    if (prepared.engine->isRunning() || !sameRoute(resolved->selection, prepared.route))
        return false;
    // The tap keeps the format it was installed with. If it was built at 48000 Hz and the input
    // now runs at 44100 Hz, the engine has to be rebuilt.
    return signatureOf(fromEngineFormat(prepared.engine->inputFormat())) == signatureOf(prepared.tapFormat);
}

// Waits until the same generation is read three times in a row and returns it. For the readings 7,
// 7, 8, 8, 8 the count goes 1, 2, 1, 2, 3, and the result is 8.
int AudioInputEngineBuilder::waitForConfigurationStability(AudioCaptureEngine &engine,
                                                           const AudioInputRoutePreparation &route,
                                                           const AudioCaptureConfigurationState &configuration,
                                                           std::stop_token token) const
{
    Clock &clock = m_environment.clock;
    const MonotonicTime deadline = clock.monotonicNow() + kConfigurationStabilityTimeout;
    std::optional<int> lastGeneration;
    int stableCount = 0;
    for (;;) {
        if (clock.monotonicNow() > deadline) {
            audioLog::systemLine(QStringLiteral("[AudioRecorder] Startup configuration stability timed out"));
            throw AudioRecordingStartupError::withoutPayload(
                AudioRecordingStartupError::Kind::configurationStabilityTimedOut);
        }
        throwIfCancelled(token);
        checkRouteUnchanged(route);
        const int generation = configuration.generation();
        // An empty optional equals no integer, so the first reading always takes the else branch
        // and starts the count at one.
        if (lastGeneration == generation) {
            ++stableCount;
        } else {
            stableCount = 1;
            lastGeneration = generation;
        }
        if (stableCount < std::max(1, kConfigurationStabilityChecks)) {
            sleep(kConfigurationStabilityInterval, token);
            continue;
        }
        // Stable generations alone do not show that capture works, so a stopped engine is rejected
        // here and the binding is verified before success is reported.
        if (!engine.isRunning())
            throw AudioRecordingStartupError::withoutPayload(AudioRecordingStartupError::Kind::engineConfigurationChanged);
        verifyInputBinding(engine, route);
        audioLog::systemLine(QStringLiteral("[AudioRecorder] Startup configuration stable generation=%1 device=%2")
                                 .arg(generation)
                                 .arg(route.deviceNumber));
        return generation;
    }
}

// Resolves the route afresh and throws unless it matches. No available route counts as a change
// too, and the exception kind is the same as for an engine found stopped, so only the log line
// tells the two apart.
void AudioInputEngineBuilder::checkRouteUnchanged(const AudioInputRoutePreparation &route) const
{
    const auto resolved = m_environment.routing.resolveRoute(m_inputRouteMode, m_routeSession());
    if (resolved && sameRoute(resolved->selection, route))
        return;
    audioLog::inputDeviceEvent(
        QStringLiteral("input_route_changed_before_capture expectedCoreAudioId=%1 actualCoreAudioId=%2 source=%3")
            .arg(route.deviceNumber)
            .arg(resolved ? QString::number(resolved->selection.deviceNumber) : QStringLiteral("unavailable"))
            .arg(audioInputRouteSource::rawValue(route.source)));
    throw AudioRecordingStartupError::withoutPayload(AudioRecordingStartupError::Kind::engineConfigurationChanged);
}

// Reports a mismatch by exception: canReuse turns it into false, while the configuration wait lets
// it end the startup.
void AudioInputEngineBuilder::verifyInputBinding(AudioCaptureEngine &engine, const AudioInputRoutePreparation &route) const
{
    audioEngineInputBinding::verify(engine, route.selectedDeviceId, route.deviceNumber, m_environment.routing,
                                    m_environment.devices);
}

// Returns early on cancellation without reporting it, so both wait loops check the token at the
// start of their next round.
void AudioInputEngineBuilder::sleep(std::chrono::milliseconds interval, std::stop_token token) const
{
    if (m_environment.sleeper) {
        m_environment.sleeper(interval, token);
        return;
    }
    // Nothing notifies this local condition. The false predicate sends spurious wakeups back to
    // waiting, which leaves the interval and the stop token as the only ways out.
    std::mutex mutex;
    std::condition_variable_any condition;
    std::unique_lock lock(mutex);
    condition.wait_for(lock, token, interval, [] { return false; });
}

} // namespace talvenor
