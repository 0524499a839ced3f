/*
 * Runs a capture from its start to its parking or tear-down. startCapture registers the start and
 * hands the work to the startup's thread, where startEngine holds the startup gate and makes up to
 * two attempts. An attempt reuses or builds an engine, starts it, then waits for a stable
 * configuration and a live signal before it enters recording. stopCapture keeps the engine for the
 * pool, while cancelCapture discards it. m_engineLock guards the prepared engine and observer ID,
 * m_stateLock the start's metrics, route and session; neither is held while an engine is started
 * or stopped.
 */
#include "audio/AudioRecorderService.h"

#include "audio/AudioCaptureStartup.h"
#include "audio/AudioInputDeviceList.h"
#include "audio/AudioInputDeviceRoutingService.h"
#include "audio/AudioLogging.h"
#include "audio/AudioRecorderPool.h"
#include "audio/AudioRecordingStartupGate.h"
#include "audio/AudioRecordingStartupMetrics.h"
#include "core/LogText.h"
#include "platform/Clock.h"

#include <cmath>

namespace talvenor {

namespace {

using namespace std::chrono_literals;

// Longer than both zero windows below, which leaves time for a silent input to be reported as
// silence before the wait ends as timed out.
constexpr std::chrono::duration<double> kSignalHealthTimeout{1.0};
constexpr auto kRetryDelay = 80ms;
// A primary route gets the longer window, since a verdict of silence can exclude its device for
// the rest of the start.
constexpr double kPrimaryZeroWindowSeconds = 0.3;
constexpr double kOtherZeroWindowSeconds = AudioInputSignalHealthGate::kDefaultZeroWindowSeconds;

// Rounds to the nearest millisecond: 0.0126 s gives 12.6 and is logged as 13.
qint64 wholeMilliseconds(double seconds)
{
    return std::llround(seconds * 1000.0);
}

} // namespace

// The lambdas hold a plain this because weak_from_this is still empty during construction; they
// are handed to members of this recorder.
AudioRecorderService::AudioRecorderService(AudioRecorderPool &pool, AudioCaptureProcessingMode processingMode,
                                           AudioInputRouteMode inputRouteMode)
    : m_pool(pool)
    , m_processingMode(processingMode)
    , m_inputRouteMode(inputRouteMode)
    , m_engineBuilder(pool.environment(), inputRouteMode, [this] { return startupRouteSession(); })
    , m_dataPath(
          processingMode, inputRouteMode == AudioInputRouteMode::configured, pool.environment().clock, m_callbacks,
          m_configuration, [this](const auto &cache) { return isCurrentEngine(cache); },
          [this](std::exception_ptr error) { handleProcessingFailure(std::move(error)); })
{
}

AudioRecorderService::~AudioRecorderService()
{
    // Must come before the reset below, because it finds the engine through m_preparedInputEngine.
    removeEngineObservers();
    std::shared_ptr<AudioCaptureEngine> engine;
    {
        std::lock_guard lock(m_engineLock);
        if (m_preparedInputEngine)
            engine = m_preparedInputEngine->engine;
        m_preparedInputEngine.reset();
    }
    if (engine) {
        engine->removeTap();
        engine->stop();
    }
}

// --- Capture operations ---

void AudioRecorderService::startCapture(std::shared_ptr<AudioCaptureStartup> startup,
                                        std::shared_ptr<AudioRecordingStartupMetrics> metrics)
{
    {
        std::lock_guard lock(m_stateLock);
        m_startupMetrics = std::move(metrics);
    }
    // The startup is held weakly, so that the callback does not keep it alive; a block that
    // arrives after its end is dropped.
    m_callbacks.setOnAudioSamples([weakStartup = std::weak_ptr<AudioCaptureStartup>(startup)](
                                      const std::vector<float> &block) {
        if (block.empty())
            return;
        if (auto target = weakStartup.lock())
            target->samples().append(block);
    });
    const AudioCaptureEnvironment &environment = m_pool.environment();
    if (m_inputRouteMode == AudioInputRouteMode::configured && environment.checkPreferredDevice)
        environment.checkPreferredDevice(QStringLiteral("recording_start"));
    // Registered before the thread begins, so that the thread has its number and later starts can
    // already find this one.
    const quint64 registrationNumber = m_pool.registerStartup(this, startup);
    auto self = shared_from_this();
    // The start's thread lets go of this recorder before it lets go of the pool (members end in
    // reverse order): the recorder's last owner may be that thread, and its destructor uses the pool.
    struct StartThreadOwner {
        std::shared_ptr<void> poolHold;
        std::shared_ptr<AudioRecorderService> recorder;
    };
    startup->begin(
        [owner = StartThreadOwner{m_pool.holdForStartThread(), self}, registrationNumber](std::stop_token token) {
            owner.recorder->m_pool.runStartupTask(registrationNumber, *owner.recorder, token);
        },
        // A start that failed or was cancelled undoes itself exactly like a cancelled capture.
        [self] { self->cancelCapture(); });
}

// Stops the engine but keeps it prepared for the next capture with the same key, and tears it down
// where that fails. The lease ends on every path, through either releaseLease or parkRecorder.
void AudioRecorderService::stopCapture()
{
    // Comes first so that a start blocked on the signal check ends now and not after its time-out.
    m_dataPath.signalHealth().failWait();
    std::optional<PreparedAudioInputEngine> prepared;
    {
        std::lock_guard lock(m_engineLock);
        prepared = m_preparedInputEngine;
    }
    // Nothing is left to park, for example after an invalidation has already torn the engine down;
    // the lease must still go back.
    if (!prepared) {
        cleanupEngine();
        m_pool.releaseLease(*this);
        m_pool.scheduleRewarm();
        return;
    }
    // Removed before the engine is stopped and prepared, so that a configuration change raised by
    // those calls is not handled as one of the capture.
    removeEngineObservers();
    prepared->engine->stop();
    bool isParkable = true;
    try {
        // The tap is left in place, unlike in cleanupEngine, so a parked engine can be started
        // again without a rebuild.
        prepared->engine->prepare();
    } catch (const AudioCaptureEngineError &) {
        isParkable = false;
    }
    // The state of this capture is cleared before parking, because once in the pool the recorder
    // can be leased and started again at once.
    m_dataPath.clearSignalHealth();
    m_configuration.reset();
    m_dataPath.resetSampleProcessor();
    m_callbacks.clearAll();
    if (!isParkable) {
        // The lease goes back whether or not the engine can be parked.
        cleanupEngine();
        m_pool.releaseLease(*this);
    } else if (!m_pool.parkRecorder(shared_from_this())) {
        // The pool refused the recorder, as after an invalidation during the capture. Its lease
        // has already ended in parkRecorder, so only the engine is left to discard.
        cleanupEngine();
    }
    m_pool.scheduleRewarm();
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Engine parked for fast start device=%1 mode=%2")
                             .arg(prepared->route.deviceNumber)
                             .arg(processingModeName(m_processingMode)));
}

// Also the way out for failed starts and warm-ups. The engine is torn down before releaseLease,
// because that call reports the clean-up as done and lets a later start that waits for it go on.
void AudioRecorderService::cancelCapture()
{
    m_dataPath.signalHealth().failWait();
    cleanupEngine();
    m_pool.releaseLease(*this);
    m_pool.scheduleRewarm();
}

std::optional<AudioInputRoutePreparation> AudioRecorderService::preparedInputRoute() const
{
    std::lock_guard lock(m_engineLock);
    if (!m_preparedInputEngine)
        return std::nullopt;
    return m_preparedInputEngine->route;
}

bool AudioRecorderService::hasPreparedEngine() const
{
    std::lock_guard lock(m_engineLock);
    return m_preparedInputEngine.has_value();
}

bool AudioRecorderService::isEngineRunning() const
{
    std::lock_guard lock(m_engineLock);
    return m_preparedInputEngine && m_preparedInputEngine->engine->isRunning();
}

// The conversion cache serves as the identity of an engine. The tap passes the cache it was built
// with, so a late buffer of a replaced or discarded engine does not match.
bool AudioRecorderService::isCurrentEngine(const std::shared_ptr<AudioInputConversionContextCache> &cache) const
{
    std::lock_guard lock(m_engineLock);
    return m_preparedInputEngine && m_preparedInputEngine->conversionContexts == cache;
}

// Unlike preparedInputRoute, this survives cleanupEngine, so startEngine can still learn which
// route a failed attempt used.
std::optional<AudioInputRoutePreparation> AudioRecorderService::attemptedInputRoute() const
{
    std::lock_guard lock(m_stateLock);
    return m_attemptedInputRoute;
}

std::optional<AudioInputStartupRouteSession> AudioRecorderService::startupRouteSession() const
{
    std::lock_guard lock(m_stateLock);
    return m_startupRouteSession;
}

std::shared_ptr<AudioRecordingStartupMetrics> AudioRecorderService::startupMetrics() const
{
    std::lock_guard lock(m_stateLock);
    return m_startupMetrics;
}

// --- Start ---

void AudioRecorderService::requireMicrophoneAuthorization() const
{
    // Without a callback the check passes. It is repeated for each attempt and again just before
    // the engine starts, since building one takes time in which the permission can change.
    const auto &isAuthorized = m_pool.environment().isMicrophoneAuthorized;
    if (isAuthorized && !isAuthorized())
        throw AudioCaptureNotAuthorized();
}

double AudioRecorderService::uptimeNow() const
{
    return captureUptimeSeconds(m_pool.environment().clock);
}

// Runs on the start's thread and returns once recording has begun. Otherwise it throws, with the
// engine of the last attempt already torn down.
void AudioRecorderService::startEngine(std::stop_token token)
{
    requireMicrophoneAuthorization();
    std::shared_ptr<AudioRecordingStartupMetrics> metrics = startupMetrics();
    // Elapsed times count from the moment the capture was asked for, if metrics carry it, and
    // otherwise from here.
    m_dataPath.beginStartup(metrics, metrics ? metrics->intentStartedAt() : uptimeNow());
    // Must precede the wait for the gate: a warm-up holds the same gate while it builds, and the
    // capture would otherwise wait for an engine it may not use.
    m_pool.cancelPendingWarmUp();
    const double gateWaitBegan = uptimeNow();
    // Held until this method ends, including the pause between attempts, so no other start or
    // warm-up gets in between.
    AudioRecordingStartupGateHolder gate(m_pool.gate());
    if (metrics)
        metrics->setGateWait(uptimeNow() - gateWaitBegan);
    // The start may have been cancelled while it waited for the gate.
    throwIfCancelled(token);
    {
        // Made before the lock is taken, so that routing is not called under m_stateLock. In the
        // other route modes it stays empty, which also clears the session of an earlier start.
        std::optional<AudioInputStartupRouteSession> session;
        if (m_inputRouteMode == AudioInputRouteMode::configured)
            session = m_pool.environment().routing.makeStartupRouteSession();
        std::lock_guard lock(m_stateLock);
        m_startupRouteSession = std::move(session);
    }

    for (int retryIndex = 0;; ++retryIndex) {
        try {
            runStartAttempt(retryIndex, token);
            return;
        } catch (const AudioCaptureCancelled &) {
            // Kept apart from the handlers below, which would answer a cancellation with a second
            // attempt.
            throw AudioCaptureCancelled();
        } catch (const AudioRecordingStartupError &error) {
            const bool isSignalFailure = error.kind() == AudioRecordingStartupError::Kind::inputSignalUnavailable
                                      || error.kind() == AudioRecordingStartupError::Kind::firstBufferTimedOut;
            const std::optional<AudioInputRoutePreparation> route = attemptedInputRoute();
            if (m_inputRouteMode == AudioInputRouteMode::configured && route && isSignalFailure) {
                // A second attempt can change something only if another device may be chosen. A
                // failure of a fallback route or of the system default is therefore final.
                if (route->source != AudioInputRouteSource::primary || route->selectedDeviceId == kSystemDefaultDeviceId)
                    throw;
                {
                    std::lock_guard lock(m_stateLock);
                    // If device number 57 stayed silent in the first attempt, the second one hands
                    // prepareRoute a session that excludes 57 and prefers the fallback.
                    if (m_startupRouteSession) {
                        m_startupRouteSession->excludedDeviceNumbers.insert(route->deviceNumber);
                        m_startupRouteSession->prefersFallback = true;
                    }
                }
                // Comes before the limit on retries is checked, so a signal failure in the second
                // attempt is recorded as well.
                m_pool.environment().routing.recordPreferredSignalFailure(*route,
                                                                          m_pool.environment().clock.monotonicNow());
            }
            // The index is 0 for the first attempt and 1 for the second, after which the error
            // goes to the caller.
            if (retryIndex >= 1)
                throw;
        } catch (...) {
            if (retryIndex >= 1)
                throw;
        }
        audioLog::systemLine(QStringLiteral("[AudioRecorder] Startup retry attempt=2"));
        m_engineBuilder.sleep(kRetryDelay, token);
        throwIfCancelled(token);
    }
}

// Ends with a running engine in the recording phase or, through the catch block, with no engine at
// all. The steps from start to ready check the route and configuration repeatedly, because either
// can change while the thread waits.
void AudioRecorderService::runStartAttempt(int retryIndex, std::stop_token token)
{
    const int attemptNumber = retryIndex + 1;
    requireMicrophoneAuthorization();
    try {
        std::shared_ptr<AudioRecordingStartupMetrics> metrics;
        std::optional<AudioInputStartupRouteSession> session;
        {
            std::lock_guard lock(m_stateLock);
            metrics = m_startupMetrics;
            // A copy, so changes that noteRoute makes to the session take effect in the next
            // attempt, not in this one.
            session = m_startupRouteSession;
            // Forgotten first, so that an error before a route is chosen is not blamed on the
            // device of the previous attempt.
            m_attemptedInputRoute.reset();
        }
        if (metrics)
            metrics->beginAttempt(retryIndex);
        m_dataPath.startupTiming().forgetFirstInputBuffer();
        m_dataPath.clearSignalHealth();
        m_configuration.reset();

        auto noteRoute = [this](const AudioInputRoutePreparation &route) {
            std::lock_guard lock(m_stateLock);
            m_attemptedInputRoute = route;
            // Once an attempt has left the primary device, a retry stays with the fallback.
            if (m_startupRouteSession && route.source != AudioInputRouteSource::primary)
                m_startupRouteSession->prefersFallback = true;
        };

        std::optional<PreparedAudioInputEngine> prepared;
        // A parked engine is considered in the first attempt only; the second one chooses its
        // route and builds afresh.
        if (retryIndex == 0)
            prepared = validatePreparedEngine();
        const bool cacheHit = prepared.has_value();
        AudioInputRoutePreparation route;
        if (prepared) {
            route = prepared->route;
            noteRoute(route);
        } else {
            // An engine that did not pass validation is still stored and must lose its tap and
            // observers before another takes its place.
            cleanupEngine();
            route = m_pool.environment().routing.prepareRoute(m_inputRouteMode, false, session, noteRoute, token);
            throwIfCancelled(token);
            // The default or the device may have changed while the route was being prepared;
            // noticing it here saves building an engine for an outdated route.
            m_engineBuilder.checkRouteUnchanged(route);
            prepared = buildEngine(route, token);
        }
        if (metrics)
            metrics->setCacheHit(cacheHit);
        {
            // Stored before the engine starts, since isCurrentEngine would otherwise answer false
            // for its first buffers. The observers installed next also rely on it for their
            // removal.
            std::lock_guard lock(m_engineLock);
            m_preparedInputEngine = prepared;
        }
        installEngineObservers(prepared->engine);
        audioLog::systemLine(
            QStringLiteral("[AudioRecorder] Starting engine attempt=%1 attemptID=%2 requestedDevice=%3 tapFormat=%4 cacheHit=%5")
                .arg(attemptNumber)
                .arg(prepared->attemptID.toString(QUuid::WithoutBraces).toUpper())
                .arg(route.deviceNumber)
                .arg(describeStreamFormat(prepared->tapFormat))
                .arg(logText::boolText(cacheHit)));
        // Armed before the start so that the first buffer already counts. The generation ties the
        // check to the present configuration.
        m_dataPath.resetSignalHealth(m_configuration.generation(), route.source == AudioInputRouteSource::primary
                                                                       ? kPrimaryZeroWindowSeconds
                                                                       : kOtherZeroWindowSeconds);
        requireMicrophoneAuthorization();
        AudioCaptureEngine &engine = *prepared->engine;
        engine.start();

        if (metrics)
            metrics->setCaptureStarted(uptimeNow() - metrics->intentStartedAt());
        const double startedElapsed = m_dataPath.startupTiming().secondsSinceBegin(uptimeNow());
        // Called on the start's own thread, before any signal has been confirmed;
        // onCaptureRouteReady follows later on the main thread.
        if (const CaptureStartedCallback onStarted = m_callbacks.onCaptureStarted())
            onStarted(cacheHit, startedElapsed);
        audioLog::systemLine(QStringLiteral("[StartupLatency] cache_hit=%1 capture_started_ms=%2")
                                 .arg(logText::boolText(cacheHit))
                                 .arg(wholeMilliseconds(startedElapsed)));

        // The generation returned here is the reference for the checks that follow.
        const int stableGeneration =
            m_engineBuilder.waitForConfigurationStability(engine, route, m_configuration, token);
        // A conversion error recorded during that wait is reported as itself, not as a missing
        // signal.
        if (std::exception_ptr failure = prepared->conversionContexts->lastFailure())
            std::rethrow_exception(failure);
        const AudioInputSignalHealthProgress progress = m_dataPath.signalHealth().wait(kSignalHealthTimeout, token);
        throwIfCancelled(token);
        // A verdict reached under another configuration does not count. If generation 2 was stable
        // and a change during the wait made it 3, the attempt fails, and startEngine may retry
        // without excluding the device.
        if (m_configuration.generation() != stableGeneration)
            throw AudioRecordingStartupError::withoutPayload(AudioRecordingStartupError::Kind::engineConfigurationChanged);
        switch (progress.kind) {
        case AudioInputSignalHealthProgress::Kind::healthy:
            break;
        case AudioInputSignalHealthProgress::Kind::allChannelsZero:
            throw AudioRecordingStartupError::inputSignalUnavailable(route.selectedDeviceId, route.source);
        // Both mean that no verdict came in time, so they share one error.
        case AudioInputSignalHealthProgress::Kind::timedOut:
        case AudioInputSignalHealthProgress::Kind::pending:
            throw AudioRecordingStartupError::withoutPayload(AudioRecordingStartupError::Kind::firstBufferTimedOut);
        }
        // A live signal was heard, but the engine may have stopped since.
        if (!engine.isRunning())
            throw AudioRecordingStartupError::withoutPayload(AudioRecordingStartupError::Kind::engineConfigurationChanged);
        m_engineBuilder.verifyInputBinding(engine, route);
        m_engineBuilder.checkRouteUnchanged(route);
        // Given the stable generation once more, so that a change after the comparison above can
        // still be refused. The data path is marked ready only after this has succeeded.
        if (!m_configuration.enterRecording(stableGeneration))
            throw AudioRecordingStartupError::withoutPayload(AudioRecordingStartupError::Kind::engineConfigurationChanged);
        m_dataPath.markCaptureReady();
        if (metrics)
            metrics->setReady(uptimeNow() - metrics->intentStartedAt());

        // Posted with a weak pointer: the capture may be over and the recorder gone before the
        // main thread gets to it.
        std::weak_ptr<AudioRecorderService> weakSelf = weak_from_this();
        m_pool.runOnMainThread([weakSelf, route] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (const RouteReadyCallback onRouteReady = self->m_callbacks.onCaptureRouteReady())
                onRouteReady(route);
        });
        if (m_inputRouteMode == AudioInputRouteMode::configured && route.source == AudioInputRouteSource::primary)
            m_pool.environment().routing.recordPreferredSignalRecovered(route.selectedDeviceId);
        audioLog::systemLine(QStringLiteral("[AudioRecorder] Capture ready attempt=%1 device=%2 coreAudioId=%3 "
                                            "source=%4 selectedChannel=%5 bindingVerified=true")
                                 .arg(attemptNumber)
                                 .arg(route.selectedDeviceId)
                                 .arg(route.deviceNumber)
                                 .arg(audioInputRouteSource::rawValue(route.source))
                                 .arg(m_dataPath.signalHealth().selectedChannel().value_or(-1)));
        const double readyElapsed = m_dataPath.startupTiming().secondsSinceBegin(uptimeNow());
        audioLog::systemLine(QStringLiteral("[StartupLatency] cache_hit=%1 capture_ready_ms=%2")
                                 .arg(logText::boolText(cacheHit))
                                 .arg(wholeMilliseconds(readyElapsed)));
    } catch (...) {
        audioLog::systemLine(QStringLiteral("[AudioRecorder] Startup attempt failed attempt=%1 error=%2")
                                 .arg(attemptNumber)
                                 .arg(describeCaptureError(std::current_exception())));
        // Tears down before the error leaves, so that a retry does not meet the old engine. The
        // attempted route is kept for startEngine, and the bare throw preserves the error's type.
        cleanupEngine();
        throw;
    }
}

// Builds and stores an engine without starting it, under the same gate as real starts. No
// observers are installed, so whether the engine still fits is decided by canReuse at the next
// start. On an error the warm-up calls cancelCapture.
void AudioRecorderService::prepareWithoutCapture(std::stop_token token)
{
    AudioRecordingStartupGateHolder gate(m_pool.gate());
    throwIfCancelled(token);
    requireMicrophoneAuthorization();
    m_dataPath.clearSignalHealth();
    m_configuration.reset();
    const AudioInputRoutePreparation route =
        m_pool.environment().routing.prepareRoute(m_inputRouteMode, false, std::nullopt, {}, token);
    PreparedAudioInputEngine prepared = buildEngine(route, token);
    {
        std::lock_guard lock(m_engineLock);
        m_preparedInputEngine = prepared;
    }
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Engine prepared without capture device=%1 format=%2")
                             .arg(route.deviceNumber)
                             .arg(describeStreamFormat(prepared.tapFormat)));
}

// --- The engine ---

PreparedAudioInputEngine AudioRecorderService::buildEngine(const AudioInputRoutePreparation &route,
                                                           std::stop_token token)
{
    // The recorder owns the engine and the engine owns this tap, so a shared pointer here would
    // keep both alive for good.
    std::weak_ptr<AudioRecorderService> weakSelf = weak_from_this();
    return m_engineBuilder.build(
        route,
        [weakSelf](const AudioStreamFormat &format, const AudioChannels &channels,
                   const std::shared_ptr<AudioInputConversionContextCache> &cache) {
            if (auto self = weakSelf.lock())
                self->m_dataPath.process(format, channels, cache);
        },
        token);
}

// Returns nothing if no engine is stored or it no longer fits. An unfit engine stays stored until
// the caller runs cleanupEngine.
std::optional<PreparedAudioInputEngine> AudioRecorderService::validatePreparedEngine()
{
    std::optional<PreparedAudioInputEngine> prepared;
    {
        std::lock_guard lock(m_engineLock);
        prepared = m_preparedInputEngine;
    }
    if (!prepared || !m_engineBuilder.canReuse(*prepared))
        return std::nullopt;
    // Samples left over from an earlier use must not run into the new capture.
    m_dataPath.resetSampleProcessor();
    return prepared;
}

// The engine must already be stored in m_preparedInputEngine, where removeEngineObservers looks
// for it. Removing first keeps this recorder from having two topology observers.
void AudioRecorderService::installEngineObservers(const std::shared_ptr<AudioCaptureEngine> &engine)
{
    removeEngineObservers();
    std::weak_ptr<AudioRecorderService> weakSelf = weak_from_this();
    engine->setConfigurationChangeHandler([weakSelf] {
        if (auto self = weakSelf.lock())
            self->handleEngineConfigurationChange();
    });
    // The session ID is fixed at this point, so a notification delivered late from an earlier
    // capture can be told apart and ignored.
    const int observerID = m_pool.addTopologyObserver([weakSelf, sessionID = m_configuration.sessionID()] {
        if (auto self = weakSelf.lock())
            self->handleInputTopologyChange(sessionID);
    });
    std::lock_guard lock(m_engineLock);
    m_topologyObserverID = observerID;
}

void AudioRecorderService::removeEngineObservers()
{
    std::shared_ptr<AudioCaptureEngine> engine;
    int observerID = 0;
    {
        std::lock_guard lock(m_engineLock);
        if (m_preparedInputEngine)
            engine = m_preparedInputEngine->engine;
        // Observer IDs start at 1, so 0 means none. The exchange makes repeated calls harmless,
        // and the pool is called only after m_engineLock is released.
        observerID = std::exchange(m_topologyObserverID, 0);
    }
    if (engine)
        engine->setConfigurationChangeHandler({});
    if (observerID)
        m_pool.removeTopologyObserver(observerID);
}

void AudioRecorderService::handleEngineConfigurationChange()
{
    // The change is counted before anything else, so a start in progress sees the new generation
    // even if this handler does no more.
    const AudioCaptureConfigurationState::Snapshot state = m_configuration.noteConfigurationChange();
    const AudioCaptureConfigurationChangeDecision decision = decideConfigurationChange(state.phase);
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Engine configuration changed phase=%1 generation=%2 decision=%3")
                             .arg(configurationPhaseName(state.phase))
                             .arg(state.generation)
                             .arg(configurationChangeDecisionName(decision)));
    if (decision == AudioCaptureConfigurationChangeDecision::absorbAndResetStability) {
        // The check is armed again with the window it had, so a primary route keeps its 0.3 s
        // under the new generation. Once the capture is ready there is no window and nothing to
        // arm.
        if (const std::optional<double> zeroWindow = m_dataPath.signalHealth().zeroWindowWhileStarting())
            m_dataPath.resetSignalHealth(state.generation, *zeroWindow);
        audioLog::systemLine(
            QStringLiteral("[AudioRecorder] Startup configuration change absorbed generation=%1").arg(state.generation));
        return;
    }
    invalidateCapture(state.sessionID, AudioCaptureInvalidationKind::routeChanged,
                      std::make_exception_ptr(AudioRecordingStartupError::withoutPayload(
                          AudioRecordingStartupError::Kind::engineConfigurationChanged)));
}

void AudioRecorderService::handleProcessingFailure(std::exception_ptr error)
{
    const AudioCaptureConfigurationState::Snapshot state = m_configuration.snapshot();
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Input processing failed phase=%1 error=%2")
                             .arg(configurationPhaseName(state.phase))
                             .arg(describeCaptureError(error)));
    // During a start its thread is waiting, so the error goes there through wait and the attempt
    // cleans up. Later nobody waits, and the listener is told through an invalidation.
    if (state.phase == AudioCaptureConfigurationPhase::starting)
        m_dataPath.signalHealth().resolve(error);
    else
        invalidateCapture(state.sessionID, AudioCaptureInvalidationKind::processingFailure, error);
}

void AudioRecorderService::invalidateCapture(const QUuid &sessionID, AudioCaptureInvalidationKind kind,
                                             std::exception_ptr error)
{
    std::weak_ptr<AudioRecorderService> weakSelf = weak_from_this();
    m_pool.runOnMainThread([weakSelf, sessionID, kind, error] {
        auto self = weakSelf.lock();
        // Checked again on the main thread, because the capture may have been stopped since this
        // was posted. Of two failures in a row, the second finds no engine and reports nothing.
        if (!self || !self->m_configuration.isRecordingSession(sessionID) || !self->hasPreparedEngine())
            return;
        // Torn down first, so that the listener is called when the engine is already gone.
        self->cleanupEngine();
        if (const InvalidationCallback onInvalidated = self->m_callbacks.onCaptureInvalidated())
            onInvalidated(AudioCaptureInvalidation{kind, error});
    });
}

// Treats a topology change as a configuration change only if it touches the device in use;
// plugging in an unrelated device leaves the recording alone.
void AudioRecorderService::handleInputTopologyChange(const QUuid &sessionID)
{
    if (!m_configuration.isRecordingSession(sessionID))
        return;
    const std::optional<AudioInputRoutePreparation> route = preparedInputRoute();
    if (!route)
        return;
    const AudioInputDeviceUsability usability = m_pool.environment().devices.inputDeviceUsability(route->deviceNumber);
    if (!usability.isUsable()) {
        handleEngineConfigurationChange();
        return;
    }
    // A route through the system default has to follow it: if recording uses device 41 and the
    // default becomes 52, the capture is invalidated although 41 still works.
    if (route->selectedDeviceId == kSystemDefaultDeviceId) {
        quint32 defaultDevice = 0;
        try {
            defaultDevice = m_pool.environment().routing.readDefaultInputDevice();
        } catch (const AudioPlatformError &) {
            // A default that cannot be read counts as 0, which differs from any nonzero device
            // number and is therefore treated as a change.
            defaultDevice = 0;
        }
        if (defaultDevice != route->deviceNumber)
            handleEngineConfigurationChange();
    }
}

// May be called repeatedly or without an engine; the signal check and configuration are reset
// regardless. The lease is left alone, so a caller that ends the capture must release it.
void AudioRecorderService::cleanupEngine()
{
    std::shared_ptr<AudioCaptureEngine> engine;
    {
        std::lock_guard lock(m_engineLock);
        if (m_preparedInputEngine)
            engine = m_preparedInputEngine->engine;
    }
    audioLog::systemLine(
        QStringLiteral("[AudioRecorder] Engine cleanup begin hasEngine=%1").arg(logText::boolText(bool(engine))));
    removeEngineObservers();
    // Done without m_engineLock: a buffer still being processed may ask isCurrentEngine, which
    // takes that lock, and a stop that waits for the audio thread would then deadlock.
    if (engine) {
        engine->removeTap();
        engine->stop();
    }
    {
        std::lock_guard lock(m_engineLock);
        m_preparedInputEngine.reset();
    }
    // Gives up the local reference outside the lock, so that an engine destroyed here is not
    // destroyed under it.
    engine.reset();
    m_dataPath.clearSignalHealth();
    m_configuration.reset();
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Engine cleanup completed"));
}

} // namespace talvenor
