#include "audio/AudioRecorderService.h"

#include "audio/AudioCaptureStartup.h"
#include "audio/AudioEngineInputBinding.h"
#include "audio/AudioInputDeviceList.h"
#include "audio/AudioInputDeviceRoutingService.h"
#include "audio/AudioLogging.h"
#include "audio/AudioRecorderPool.h"
#include "audio/AudioRecordingStartupGate.h"
#include "audio/AudioRecordingStartupMetrics.h"
#include "core/LogText.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>

namespace talvenor {

namespace {

using namespace std::chrono_literals;

constexpr quint32 kTapBufferFrames = 1024;
constexpr int kBindingStabilitySamples = 6;
constexpr auto kBindingStabilityInterval = 50ms;
constexpr auto kBindingStabilityTimeout = 1500ms;
constexpr int kConfigurationStabilityChecks = 3;
constexpr auto kConfigurationStabilityInterval = 50ms;
constexpr auto kConfigurationStabilityTimeout = 750ms;
constexpr std::chrono::duration<double> kSignalHealthTimeout{1.0};
constexpr auto kRetryDelay = 80ms;
constexpr double kPrimaryZeroWindowSeconds = 0.3;
constexpr double kOtherZeroWindowSeconds = 0.12;

QString formatDescription(const AudioStreamFormat &format)
{
    return QStringLiteral("%1Hz/%2ch/%3/%4")
        .arg(AudioRecordingStartupError::formatSampleRate(format.sampleRate))
        .arg(format.channelCount)
        .arg(quint32(format.commonFormat))
        .arg(format.isInterleaved ? QStringLiteral("interleaved") : QStringLiteral("deinterleaved"));
}

AudioStreamFormat fromEngineFormat(const AudioCaptureStreamFormat &format)
{
    return {format.sampleRate, format.channelCount, AudioCommonFormat(format.commonFormat), format.isInterleaved};
}

AudioCaptureStreamFormat toEngineFormat(const AudioStreamFormat &format)
{
    return {format.sampleRate, format.channelCount, quint32(format.commonFormat), format.isInterleaved};
}

AudioInputBufferFormatSignature signatureOf(const AudioStreamFormat &format)
{
    return {format.sampleRate, format.channelCount, format.commonFormat, format.isInterleaved};
}

qint64 wholeMilliseconds(double seconds)
{
    return std::llround(seconds * 1000.0);
}

bool sameRoute(const AudioInputRouteSelection &selection, const AudioInputRoutePreparation &route)
{
    return selection.selectedDeviceID == route.selectedDeviceId && selection.deviceNumber == route.deviceNumber
        && selection.source == route.source;
}

QString progressText(const AudioInputSignalHealthProgress &progress)
{
    switch (progress.kind) {
    case AudioInputSignalHealthProgress::Kind::healthy:
        return QStringLiteral("healthy(channelIndex: %1)").arg(progress.channelIndex);
    case AudioInputSignalHealthProgress::Kind::pending:
        return QStringLiteral("pending");
    case AudioInputSignalHealthProgress::Kind::allChannelsZero:
        return QStringLiteral("allChannelsZero");
    case AudioInputSignalHealthProgress::Kind::timedOut:
        return QStringLiteral("timedOut");
    }
    return {};
}

QString channelStatistics(const AudioChannels &channels)
{
    QStringList entries;
    for (std::size_t index = 0; index < channels.size(); ++index) {
        const auto &channel = channels[index];
        double zeroFraction = 1;
        double rms = 0;
        if (!channel.empty()) {
            std::size_t zeros = 0;
            double sumOfSquares = 0;
            for (float sample : channel) {
                zeros += sample == 0.0f ? 1 : 0;
                sumOfSquares += double(sample) * double(sample);
            }
            zeroFraction = double(zeros) / double(channel.size());
            rms = std::sqrt(sumOfSquares / double(channel.size()));
        }
        entries.append(QStringLiteral("ch%1{zero=%2,rms=%3}")
                           .arg(index)
                           .arg(zeroFraction, 0, 'f', 4)
                           .arg(rms, 0, 'f', 6));
    }
    return entries.join(QLatin1Char(','));
}

float levelOf(std::span<const float> block)
{
    float sumOfSquares = 0;
    for (float sample : block)
        sumOfSquares += sample * sample;
    return std::sqrt(sumOfSquares / float(block.size()));
}

void throwIfCancelled(const std::stop_token &token)
{
    if (token.stop_requested())
        throw AudioCaptureCancelled();
}

} // namespace

double captureUptimeSeconds(const Clock &clock)
{
    return std::chrono::duration<double>(clock.monotonicNow().time_since_epoch()).count();
}

AudioRecorderService::AudioRecorderService(AudioRecorderPool &pool, AudioCaptureProcessingMode processingMode,
                                           AudioInputRouteMode inputRouteMode)
    : m_pool(pool)
    , m_processingMode(processingMode)
    , m_inputRouteMode(inputRouteMode)
    , m_startupSamples(std::make_shared<AudioCaptureSampleQueue>())
    , m_sampleProcessor(processingMode)
{
}

AudioRecorderService::~AudioRecorderService()
{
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

// --- Callbacks ---

void AudioRecorderService::setOnAudioLevel(LevelCallback callback)
{
    std::lock_guard lock(m_callbackLock);
    m_onAudioLevel = std::move(callback);
}

void AudioRecorderService::setOnCaptureInvalidated(InvalidationCallback callback)
{
    std::lock_guard lock(m_callbackLock);
    m_onCaptureInvalidated = std::move(callback);
}

void AudioRecorderService::setOnCaptureRouteReady(RouteReadyCallback callback)
{
    std::lock_guard lock(m_callbackLock);
    m_onCaptureRouteReady = std::move(callback);
}

void AudioRecorderService::clearCaptureCallbacks()
{
    std::lock_guard lock(m_callbackLock);
    m_onAudioLevel = {};
    m_onCaptureInvalidated = {};
    m_onCaptureRouteReady = {};
}

void AudioRecorderService::setOnCaptureStarted(CaptureStartedCallback callback)
{
    std::lock_guard lock(m_callbackLock);
    m_onCaptureStarted = std::move(callback);
}

void AudioRecorderService::setOnFirstInputBuffer(FirstInputBufferCallback callback)
{
    std::lock_guard lock(m_callbackLock);
    m_onFirstInputBuffer = std::move(callback);
}

void AudioRecorderService::clearCallbacks()
{
    std::lock_guard lock(m_callbackLock);
    m_onAudioSamples = nullptr;
    m_onAudioLevel = nullptr;
    m_onCaptureInvalidated = nullptr;
    m_onCaptureRouteReady = nullptr;
    m_onCaptureStarted = nullptr;
    m_onFirstInputBuffer = nullptr;
}

// --- Capture operations ---

void AudioRecorderService::startCapture(std::shared_ptr<AudioCaptureStartup> startup,
                                        std::shared_ptr<AudioRecordingStartupMetrics> metrics)
{
    {
        std::lock_guard lock(m_stateLock);
        m_startupMetrics = std::move(metrics);
    }
    {
        std::weak_ptr<AudioCaptureStartup> weakStartup = startup;
        std::lock_guard lock(m_callbackLock);
        m_onAudioSamples = [weakStartup](const std::vector<float> &block) {
            if (block.empty())
                return;
            if (auto target = weakStartup.lock())
                target->samples().append(block);
        };
    }
    const AudioCaptureEnvironment &environment = m_pool.environment();
    if (m_inputRouteMode == AudioInputRouteMode::configured && environment.checkPreferredDevice)
        environment.checkPreferredDevice(QStringLiteral("recording_start"));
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

void AudioRecorderService::stopCapture()
{
    failSignalHealthWait();
    std::optional<PreparedAudioInputEngine> prepared;
    {
        std::lock_guard lock(m_engineLock);
        prepared = m_preparedInputEngine;
    }
    if (!prepared) {
        cleanupEngine();
        m_pool.releaseLease(*this);
        m_pool.scheduleRewarm();
        return;
    }
    removeEngineObservers();
    prepared->engine->stop();
    bool isParkable = true;
    try {
        prepared->engine->prepare();
    } catch (const AudioCaptureEngineError &) {
        isParkable = false;
    }
    clearSignalHealth();
    resetConfigurationState();
    {
        std::lock_guard lock(m_inputProcessingLock);
        m_sampleProcessor = AudioCaptureSampleProcessor(m_processingMode);
    }
    clearCallbacks();
    if (!isParkable) {
        // The lease goes back whether or not the engine can be parked.
        cleanupEngine();
        m_pool.releaseLease(*this);
    } else if (!m_pool.parkRecorder(shared_from_this())) {
        cleanupEngine();
    }
    m_pool.scheduleRewarm();
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Engine parked for fast start device=%1 mode=%2")
                             .arg(prepared->route.deviceNumber)
                             .arg(processingModeName(m_processingMode)));
}

void AudioRecorderService::cancelCapture()
{
    failSignalHealthWait();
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

AudioCaptureConfigurationPhase AudioRecorderService::configurationPhase() const
{
    std::lock_guard lock(m_configurationStateLock);
    return m_configurationPhase;
}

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

// --- Start ---

void AudioRecorderService::requireMicrophoneAuthorization() const
{
    const auto &isAuthorized = m_pool.environment().isMicrophoneAuthorized;
    if (isAuthorized && !isAuthorized())
        throw AudioCaptureNotAuthorized();
}

void AudioRecorderService::sleep(std::chrono::milliseconds interval, std::stop_token token) const
{
    const auto &sleeper = m_pool.environment().sleeper;
    if (sleeper) {
        sleeper(interval, token);
        return;
    }
    std::mutex mutex;
    std::condition_variable_any condition;
    std::unique_lock lock(mutex);
    condition.wait_for(lock, token, interval, [] { return false; });
}

double AudioRecorderService::uptimeNow() const
{
    return captureUptimeSeconds(m_pool.environment().clock);
}

void AudioRecorderService::startEngine(std::stop_token token)
{
    requireMicrophoneAuthorization();
    resetStartupTiming();
    m_pool.cancelPendingWarmUp();
    const double gateWaitBegan = uptimeNow();
    AudioRecordingStartupGateHolder gate(m_pool.gate());
    std::shared_ptr<AudioRecordingStartupMetrics> metrics;
    {
        std::lock_guard lock(m_stateLock);
        metrics = m_startupMetrics;
    }
    if (metrics)
        metrics->setGateWait(uptimeNow() - gateWaitBegan);
    throwIfCancelled(token);
    {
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
            throw AudioCaptureCancelled();
        } catch (const AudioRecordingStartupError &error) {
            const bool isSignalFailure = error.kind() == AudioRecordingStartupError::Kind::inputSignalUnavailable
                                      || error.kind() == AudioRecordingStartupError::Kind::firstBufferTimedOut;
            const std::optional<AudioInputRoutePreparation> route = attemptedInputRoute();
            if (m_inputRouteMode == AudioInputRouteMode::configured && route && isSignalFailure) {
                if (route->source != AudioInputRouteSource::primary || route->selectedDeviceId == kSystemDefaultDeviceId)
                    throw;
                {
                    std::lock_guard lock(m_stateLock);
                    if (m_startupRouteSession) {
                        m_startupRouteSession->excludedDeviceNumbers.insert(route->deviceNumber);
                        m_startupRouteSession->prefersFallback = true;
                    }
                }
                m_pool.environment().routing.recordPreferredSignalFailure(*route,
                                                                          m_pool.environment().clock.monotonicNow());
            }
            if (retryIndex >= 1)
                throw;
        } catch (...) {
            if (retryIndex >= 1)
                throw;
        }
        audioLog::systemLine(QStringLiteral("[AudioRecorder] Startup retry attempt=2"));
        sleep(kRetryDelay, token);
        throwIfCancelled(token);
    }
}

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
            session = m_startupRouteSession;
            m_attemptedInputRoute.reset();
        }
        if (metrics)
            metrics->beginAttempt(retryIndex);
        {
            std::lock_guard lock(m_startupTimingLock);
            m_firstInputBufferAtUptime.reset();
        }
        clearSignalHealth();
        resetConfigurationState();

        auto noteRoute = [this](const AudioInputRoutePreparation &route) {
            std::lock_guard lock(m_stateLock);
            m_attemptedInputRoute = route;
            if (m_startupRouteSession && route.source != AudioInputRouteSource::primary)
                m_startupRouteSession->prefersFallback = true;
        };

        std::optional<PreparedAudioInputEngine> prepared;
        if (retryIndex == 0)
            prepared = validatePreparedEngine();
        const bool cacheHit = prepared.has_value();
        AudioInputRoutePreparation route;
        if (prepared) {
            route = prepared->route;
            noteRoute(route);
        } else {
            cleanupEngine();
            route = m_pool.environment().routing.prepareRoute(m_inputRouteMode, false, session, noteRoute, token);
            throwIfCancelled(token);
            checkRouteUnchanged(route);
            prepared = makeInputEngine(route, token);
        }
        if (metrics)
            metrics->setCacheHit(cacheHit);
        {
            std::lock_guard lock(m_engineLock);
            m_preparedInputEngine = prepared;
        }
        installEngineObservers(prepared->engine);
        audioLog::systemLine(
            QStringLiteral("[AudioRecorder] Starting engine attempt=%1 attemptID=%2 requestedDevice=%3 tapFormat=%4 cacheHit=%5")
                .arg(attemptNumber)
                .arg(prepared->attemptID.toString(QUuid::WithoutBraces).toUpper())
                .arg(route.deviceNumber)
                .arg(formatDescription(prepared->tapFormat))
                .arg(logText::boolText(cacheHit)));
        int generation = 0;
        {
            std::lock_guard lock(m_configurationStateLock);
            generation = m_startupConfigurationGeneration;
        }
        resetSignalHealth(generation, route.source == AudioInputRouteSource::primary ? kPrimaryZeroWindowSeconds
                                                                                     : kOtherZeroWindowSeconds);
        requireMicrophoneAuthorization();
        AudioCaptureEngine &engine = *prepared->engine;
        engine.start();

        double startedElapsed = 0;
        if (metrics)
            metrics->setCaptureStarted(uptimeNow() - metrics->intentStartedAt());
        {
            std::lock_guard lock(m_startupTimingLock);
            startedElapsed = uptimeNow() - m_startupBeganAtUptime;
        }
        CaptureStartedCallback onStarted;
        {
            std::lock_guard lock(m_callbackLock);
            onStarted = m_onCaptureStarted;
        }
        if (onStarted)
            onStarted(cacheHit, startedElapsed);
        audioLog::systemLine(QStringLiteral("[StartupLatency] cache_hit=%1 capture_started_ms=%2")
                                 .arg(logText::boolText(cacheHit))
                                 .arg(wholeMilliseconds(startedElapsed)));

        const int stableGeneration = waitForConfigurationStability(engine, route, token);
        if (std::exception_ptr failure = prepared->conversionContexts->lastFailure())
            std::rethrow_exception(failure);
        const AudioInputSignalHealthProgress progress = waitForSignalHealth(kSignalHealthTimeout, token);
        throwIfCancelled(token);
        {
            std::lock_guard lock(m_configurationStateLock);
            if (m_startupConfigurationGeneration != stableGeneration)
                throw AudioRecordingStartupError::withoutPayload(AudioRecordingStartupError::Kind::engineConfigurationChanged);
        }
        switch (progress.kind) {
        case AudioInputSignalHealthProgress::Kind::healthy:
            break;
        case AudioInputSignalHealthProgress::Kind::allChannelsZero:
            throw AudioRecordingStartupError::inputSignalUnavailable(route.selectedDeviceId, route.source);
        case AudioInputSignalHealthProgress::Kind::timedOut:
        case AudioInputSignalHealthProgress::Kind::pending:
            throw AudioRecordingStartupError::withoutPayload(AudioRecordingStartupError::Kind::firstBufferTimedOut);
        }
        if (!engine.isRunning())
            throw AudioRecordingStartupError::withoutPayload(AudioRecordingStartupError::Kind::engineConfigurationChanged);
        verifyEngineInputBinding(engine, route);
        checkRouteUnchanged(route);
        {
            std::lock_guard lock(m_configurationStateLock);
            if (m_configurationPhase != AudioCaptureConfigurationPhase::starting
                || m_startupConfigurationGeneration != stableGeneration)
                throw AudioRecordingStartupError::withoutPayload(AudioRecordingStartupError::Kind::engineConfigurationChanged);
            m_configurationPhase = AudioCaptureConfigurationPhase::recording;
        }
        markCaptureReady();
        if (metrics)
            metrics->setReady(uptimeNow() - metrics->intentStartedAt());

        std::weak_ptr<AudioRecorderService> weakSelf = weak_from_this();
        m_pool.runOnMainThread([weakSelf, route] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            RouteReadyCallback onRouteReady;
            {
                std::lock_guard lock(self->m_callbackLock);
                onRouteReady = self->m_onCaptureRouteReady;
            }
            if (onRouteReady)
                onRouteReady(route);
        });
        if (m_inputRouteMode == AudioInputRouteMode::configured && route.source == AudioInputRouteSource::primary)
            m_pool.environment().routing.recordPreferredSignalRecovered(route.selectedDeviceId);
        int selectedChannel = -1;
        {
            std::lock_guard lock(m_signalHealthLock);
            selectedChannel = m_selectedInputChannelIndex.value_or(-1);
        }
        audioLog::systemLine(QStringLiteral("[AudioRecorder] Capture ready attempt=%1 device=%2 coreAudioId=%3 "
                                            "source=%4 selectedChannel=%5 bindingVerified=true")
                                 .arg(attemptNumber)
                                 .arg(route.selectedDeviceId)
                                 .arg(route.deviceNumber)
                                 .arg(audioInputRouteSource::rawValue(route.source))
                                 .arg(selectedChannel));
        double readyElapsed = 0;
        {
            std::lock_guard lock(m_startupTimingLock);
            readyElapsed = uptimeNow() - m_startupBeganAtUptime;
        }
        audioLog::systemLine(QStringLiteral("[StartupLatency] cache_hit=%1 capture_ready_ms=%2")
                                 .arg(logText::boolText(cacheHit))
                                 .arg(wholeMilliseconds(readyElapsed)));
    } catch (...) {
        audioLog::systemLine(QStringLiteral("[AudioRecorder] Startup attempt failed attempt=%1 error=%2")
                                 .arg(attemptNumber)
                                 .arg(describeCaptureError(std::current_exception())));
        cleanupEngine();
        throw;
    }
}

void AudioRecorderService::prepareWithoutCapture(std::stop_token token)
{
    AudioRecordingStartupGateHolder gate(m_pool.gate());
    throwIfCancelled(token);
    requireMicrophoneAuthorization();
    clearSignalHealth();
    resetConfigurationState();
    const AudioInputRoutePreparation route =
        m_pool.environment().routing.prepareRoute(m_inputRouteMode, false, std::nullopt, {}, token);
    PreparedAudioInputEngine prepared = makeInputEngine(route, token);
    {
        std::lock_guard lock(m_engineLock);
        m_preparedInputEngine = prepared;
    }
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Engine prepared without capture device=%1 format=%2")
                             .arg(route.deviceNumber)
                             .arg(formatDescription(prepared.tapFormat)));
}

// --- Engine construction and checks ---

void AudioRecorderService::checkRouteUnchanged(const AudioInputRoutePreparation &route)
{
    std::optional<AudioInputStartupRouteSession> session;
    {
        std::lock_guard lock(m_stateLock);
        session = m_startupRouteSession;
    }
    const auto resolved = m_pool.environment().routing.resolveRoute(m_inputRouteMode, session);
    if (resolved && sameRoute(resolved->selection, route))
        return;
    audioLog::inputDeviceEvent(
        QStringLiteral("input_route_changed_before_capture expectedCoreAudioId=%1 actualCoreAudioId=%2 source=%3")
            .arg(route.deviceNumber)
            .arg(resolved ? QString::number(resolved->selection.deviceNumber) : QStringLiteral("unavailable"))
            .arg(audioInputRouteSource::rawValue(route.source)));
    throw AudioRecordingStartupError::withoutPayload(AudioRecordingStartupError::Kind::engineConfigurationChanged);
}

void AudioRecorderService::verifyEngineInputBinding(AudioCaptureEngine &engine, const AudioInputRoutePreparation &route)
{
    audioEngineInputBinding::verify(engine, route.selectedDeviceId, route.deviceNumber,
                                    m_pool.environment().routing, m_pool.environment().devices);
}

PreparedAudioInputEngine AudioRecorderService::makeInputEngine(const AudioInputRoutePreparation &route,
                                                               std::stop_token token)
{
    const QUuid attemptID = QUuid::createUuid();
    const QString attemptText = attemptID.toString(QUuid::WithoutBraces).toUpper();
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Engine construction begin attemptID=%1 requestedDevice=%2 source=%3")
                             .arg(attemptText)
                             .arg(route.deviceNumber)
                             .arg(audioInputRouteSource::rawValue(route.source)));
    std::shared_ptr<AudioCaptureEngine> engine = m_pool.environment().engineFactory.createEngine();
    if (!engine)
        throw AudioPlatformError::inputUnitUnavailable();
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Engine input node acquired attemptID=%1").arg(attemptText));
    checkRouteUnchanged(route);
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Engine input binding begin attemptID=%1").arg(attemptText));
    audioEngineInputBinding::ensure(*engine, route.selectedDeviceId, route.deviceNumber);
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Engine input binding completed attemptID=%1").arg(attemptText));
    const AudioStreamFormat format = waitForInputBindingAndFormatStability(*engine, route, attemptID, token);
    checkRouteUnchanged(route);
    auto cache = std::make_shared<AudioInputConversionContextCache>(kTargetSampleRate);
    cache->context(format);
    std::weak_ptr<AudioRecorderService> weakSelf = weak_from_this();
    engine->installTap(kTapBufferFrames, toEngineFormat(format),
                       [weakSelf, cache](const AudioCaptureStreamFormat &bufferFormat,
                                         const AudioCaptureEngine::Channels &channels) {
                           if (auto self = weakSelf.lock())
                               self->processInputBuffer(fromEngineFormat(bufferFormat), channels, cache);
                       });
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Input tap installed attemptID=%1").arg(attemptText));
    try {
        engine->prepare();
    } catch (...) {
        engine->removeTap();
        throw;
    }
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Engine prepared attemptID=%1").arg(attemptText));
    return {attemptID, std::move(engine), std::move(cache), format, route};
}

AudioStreamFormat AudioRecorderService::waitForInputBindingAndFormatStability(AudioCaptureEngine &engine,
                                                                              const AudioInputRoutePreparation &route,
                                                                              const QUuid &attemptID,
                                                                              std::stop_token token)
{
    const QString attemptText = attemptID.toString(QUuid::WithoutBraces).toUpper();
    Clock &clock = m_pool.environment().clock;
    const MonotonicTime deadline = clock.monotonicNow() + kBindingStabilityTimeout;
    AudioInputBindingStabilityCounter counter;
    counter.requiredMatches = std::max(1, kBindingStabilitySamples);
    for (int sample = 1;; ++sample) {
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
        if (route.selectedDeviceId == kSystemDefaultDeviceId)
            isRouteActive = route.deviceNumber == m_pool.environment().routing.readDefaultInputDevice();
        else
            isRouteActive = route.deviceNumber == boundDevice;
        const AudioStreamFormat format = fromEngineFormat(engine.inputFormat());
        const bool isStable = counter.observe(isRouteActive, signatureOf(format));
        audioLog::systemLine(QStringLiteral("[AudioRecorder] Input binding sample attemptID=%1 sample=%2 requestedDevice=%3 "
                                            "actualDevice=%4 routeActive=%5 hardwareFormat=%6 stable=%7")
                                 .arg(attemptText)
                                 .arg(sample)
                                 .arg(route.deviceNumber)
                                 .arg(boundDevice)
                                 .arg(logText::boolText(isRouteActive))
                                 .arg(formatDescription(format))
                                 .arg(logText::boolText(isStable)));
        if (!isStable) {
            sleep(kBindingStabilityInterval, token);
            continue;
        }
        checkRouteUnchanged(route);
        audioLog::systemLine(QStringLiteral("[AudioRecorder] Input binding and format stable attemptID=%1 samples=%2 "
                                            "requestedDevice=%3 actualDevice=%4 tapFormat=%5")
                                 .arg(attemptText)
                                 .arg(sample)
                                 .arg(route.deviceNumber)
                                 .arg(boundDevice)
                                 .arg(formatDescription(format)));
        return format;
    }
}

std::optional<PreparedAudioInputEngine> AudioRecorderService::validatePreparedEngine()
{
    std::optional<PreparedAudioInputEngine> prepared;
    std::optional<AudioInputStartupRouteSession> session;
    {
        std::lock_guard lock(m_engineLock);
        prepared = m_preparedInputEngine;
    }
    {
        std::lock_guard lock(m_stateLock);
        session = m_startupRouteSession;
    }
    if (!prepared)
        return std::nullopt;
    const auto resolved = m_pool.environment().routing.resolveRoute(m_inputRouteMode, session);
    if (!resolved)
        return std::nullopt;
    try {
        verifyEngineInputBinding(*prepared->engine, prepared->route);
    } catch (...) {
        audioLog::systemLine(QStringLiteral("[AudioRecorder] Prepared engine validation failed error=%1")
                                 .arg(describeCaptureError(std::current_exception())));
        return std::nullopt;
    }
    if (prepared->engine->isRunning() || !sameRoute(resolved->selection, prepared->route))
        return std::nullopt;
    if (!(signatureOf(fromEngineFormat(prepared->engine->inputFormat())) == signatureOf(prepared->tapFormat)))
        return std::nullopt;
    {
        std::lock_guard lock(m_inputProcessingLock);
        m_sampleProcessor = AudioCaptureSampleProcessor(m_processingMode);
    }
    return prepared;
}

void AudioRecorderService::installEngineObservers(const std::shared_ptr<AudioCaptureEngine> &engine)
{
    removeEngineObservers();
    std::weak_ptr<AudioRecorderService> weakSelf = weak_from_this();
    engine->setConfigurationChangeHandler([weakSelf] {
        if (auto self = weakSelf.lock())
            self->handleEngineConfigurationChange();
    });
    QUuid sessionID;
    {
        std::lock_guard lock(m_configurationStateLock);
        sessionID = m_configurationSessionID;
    }
    const int observerID = m_pool.addTopologyObserver([weakSelf, sessionID] {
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
        observerID = std::exchange(m_topologyObserverID, 0);
    }
    if (engine)
        engine->setConfigurationChangeHandler({});
    if (observerID)
        m_pool.removeTopologyObserver(observerID);
}

int AudioRecorderService::waitForConfigurationStability(AudioCaptureEngine &engine,
                                                        const AudioInputRoutePreparation &route,
                                                        std::stop_token token)
{
    Clock &clock = m_pool.environment().clock;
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
        int generation = 0;
        {
            std::lock_guard lock(m_configurationStateLock);
            generation = m_startupConfigurationGeneration;
        }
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
        if (!engine.isRunning())
            throw AudioRecordingStartupError::withoutPayload(AudioRecordingStartupError::Kind::engineConfigurationChanged);
        verifyEngineInputBinding(engine, route);
        audioLog::systemLine(QStringLiteral("[AudioRecorder] Startup configuration stable generation=%1 device=%2")
                                 .arg(generation)
                                 .arg(route.deviceNumber));
        return generation;
    }
}

void AudioRecorderService::handleEngineConfigurationChange()
{
    AudioCaptureConfigurationPhase phase;
    int generation = 0;
    QUuid sessionID;
    {
        std::lock_guard lock(m_configurationStateLock);
        if (m_configurationPhase == AudioCaptureConfigurationPhase::starting)
            ++m_startupConfigurationGeneration;
        phase = m_configurationPhase;
        generation = m_startupConfigurationGeneration;
        sessionID = m_configurationSessionID;
    }
    const AudioCaptureConfigurationChangeDecision decision = decideConfigurationChange(phase);
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Engine configuration changed phase=%1 generation=%2 decision=%3")
                             .arg(configurationPhaseName(phase))
                             .arg(generation)
                             .arg(configurationChangeDecisionName(decision)));
    if (decision == AudioCaptureConfigurationChangeDecision::absorbAndResetStability) {
        bool isReady = false;
        double requiredZeroDuration = 0;
        {
            std::lock_guard lock(m_signalHealthLock);
            isReady = m_isCaptureReady;
            requiredZeroDuration = m_signalHealthRequiredZeroDuration;
        }
        if (!isReady)
            resetSignalHealth(generation, requiredZeroDuration);
        audioLog::systemLine(
            QStringLiteral("[AudioRecorder] Startup configuration change absorbed generation=%1").arg(generation));
        return;
    }
    invalidateCapture(sessionID, AudioCaptureInvalidationKind::routeChanged,
                      std::make_exception_ptr(AudioRecordingStartupError::withoutPayload(
                          AudioRecordingStartupError::Kind::engineConfigurationChanged)));
}

void AudioRecorderService::invalidateCapture(const QUuid &sessionID, AudioCaptureInvalidationKind kind,
                                             std::exception_ptr error)
{
    std::weak_ptr<AudioRecorderService> weakSelf = weak_from_this();
    m_pool.runOnMainThread([weakSelf, sessionID, kind, error] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        {
            std::lock_guard lock(self->m_configurationStateLock);
            if (self->m_configurationPhase != AudioCaptureConfigurationPhase::recording
                || self->m_configurationSessionID != sessionID)
                return;
        }
        if (!self->hasPreparedEngine())
            return;
        self->cleanupEngine();
        InvalidationCallback onInvalidated;
        {
            std::lock_guard lock(self->m_callbackLock);
            onInvalidated = self->m_onCaptureInvalidated;
        }
        if (onInvalidated)
            onInvalidated(AudioCaptureInvalidation{kind, error});
    });
}

void AudioRecorderService::handleInputTopologyChange(const QUuid &sessionID)
{
    {
        std::lock_guard lock(m_configurationStateLock);
        if (m_configurationSessionID != sessionID || m_configurationPhase != AudioCaptureConfigurationPhase::recording)
            return;
    }
    const std::optional<AudioInputRoutePreparation> route = preparedInputRoute();
    if (!route)
        return;
    const AudioInputDeviceUsability usability = m_pool.environment().devices.inputDeviceUsability(route->deviceNumber);
    if (!usability.isUsable()) {
        handleEngineConfigurationChange();
        return;
    }
    if (route->selectedDeviceId == kSystemDefaultDeviceId) {
        quint32 defaultDevice = 0;
        try {
            defaultDevice = m_pool.environment().routing.readDefaultInputDevice();
        } catch (const AudioPlatformError &) {
            defaultDevice = 0;
        }
        if (defaultDevice != route->deviceNumber)
            handleEngineConfigurationChange();
    }
}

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
    if (engine) {
        engine->removeTap();
        engine->stop();
    }
    {
        std::lock_guard lock(m_engineLock);
        m_preparedInputEngine.reset();
    }
    engine.reset();
    clearSignalHealth();
    resetConfigurationState();
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Engine cleanup completed"));
}

void AudioRecorderService::resetConfigurationState()
{
    std::lock_guard lock(m_configurationStateLock);
    m_configurationPhase = AudioCaptureConfigurationPhase::starting;
    m_startupConfigurationGeneration = 0;
    m_configurationSessionID = QUuid::createUuid();
}

// --- Data path ---

void AudioRecorderService::processInputBuffer(const AudioStreamFormat &format, const AudioChannels &channels,
                                              const std::shared_ptr<AudioInputConversionContextCache> &cache)
{
    std::lock_guard inputLock(m_inputProcessingLock);
    {
        std::lock_guard lock(m_engineLock);
        if (!m_preparedInputEngine || m_preparedInputEngine->conversionContexts != cache)
            return;
    }
    AudioInputConversionContext context;
    try {
        context = cache->context(format);
    } catch (...) {
        handleProcessingFailure(std::current_exception());
        return;
    }
    if (channels.empty() || channels.front().empty())
        return;

    if (const std::optional<double> firstBuffer = markFirstInputBuffer()) {
        FirstInputBufferCallback onFirstBuffer;
        {
            std::lock_guard lock(m_callbackLock);
            onFirstBuffer = m_onFirstInputBuffer;
        }
        if (onFirstBuffer)
            onFirstBuffer(*firstBuffer);
        audioLog::systemLine(QStringLiteral("[StartupLatency] first_buffer_ms=%1").arg(wholeMilliseconds(*firstBuffer)));
    }

    if (m_inputRouteMode != AudioInputRouteMode::configured) {
        processUntrackedInput(channels, context);
        return;
    }

    int generation = 0;
    {
        std::lock_guard lock(m_configurationStateLock);
        generation = m_startupConfigurationGeneration;
    }

    std::optional<int> takenChannel;
    std::optional<AudioInputSignalHealthProgress> resolved;
    double requiredZeroDuration = 0;
    {
        std::lock_guard lock(m_signalHealthLock);
        if (m_selectedInputChannelIndex) {
            if (*m_selectedInputChannelIndex < 0 || std::size_t(*m_selectedInputChannelIndex) >= channels.size())
                return;
            takenChannel = m_selectedInputChannelIndex;
        } else {
            if (!m_signalEvaluationGeneration)
                return;
            const AudioInputSignalHealthProgress progress =
                m_signalHealthTracker.evaluate(channels, generation, context.signature.sampleRate);
            switch (progress.kind) {
            case AudioInputSignalHealthProgress::Kind::pending:
            case AudioInputSignalHealthProgress::Kind::timedOut:
                return;
            case AudioInputSignalHealthProgress::Kind::healthy:
                m_selectedInputChannelIndex = progress.channelIndex;
                m_signalEvaluationGeneration.reset();
                takenChannel = progress.channelIndex;
                break;
            case AudioInputSignalHealthProgress::Kind::allChannelsZero:
                m_signalEvaluationGeneration.reset();
                break;
            }
            resolved = progress;
            requiredZeroDuration = m_signalHealthRequiredZeroDuration;
        }
    }
    if (resolved) {
        audioLog::systemLine(QStringLiteral("[AudioRecorder] Input signal health result=%1 windowMs=%2 sampleRate=%3 "
                                            "channels=[%4]")
                                 .arg(progressText(*resolved))
                                 .arg(qint64(requiredZeroDuration * 1000.0))
                                 .arg(AudioRecordingStartupError::formatSampleRate(context.signature.sampleRate))
                                 .arg(channelStatistics(channels)));
        resolveSignalHealth(*resolved);
    }
    if (takenChannel)
        appendConverted(channels[std::size_t(*takenChannel)], context);
}

void AudioRecorderService::processUntrackedInput(const AudioChannels &channels,
                                                 const AudioInputConversionContext &context)
{
    std::optional<int> channel;
    bool resolvesWait = false;
    {
        std::lock_guard lock(m_signalHealthLock);
        m_selectedInputChannelIndex = selectLoudestChannel(channels, m_selectedInputChannelIndex);
        channel = m_selectedInputChannelIndex;
        if (!channel)
            return;
        if (m_signalEvaluationGeneration) {
            m_signalEvaluationGeneration.reset();
            resolvesWait = true;
        }
    }
    if (resolvesWait)
        resolveSignalHealth(AudioInputSignalHealthProgress{AudioInputSignalHealthProgress::Kind::healthy, *channel});
    appendConverted(channels[std::size_t(*channel)], context);
}

void AudioRecorderService::appendConverted(std::span<const float> channel, const AudioInputConversionContext &context)
{
    if (channel.empty())
        return;
    std::vector<float> block;
    try {
        block = context.convertChannel(channel);
    } catch (...) {
        handleProcessingFailure(std::current_exception());
        return;
    }
    m_startupSamples->append(std::move(block));
}

void AudioRecorderService::deliverSamples(const std::vector<float> &block)
{
    if (block.empty())
        return;
    const std::vector<float> processed = m_sampleProcessor.apply(block);
    std::shared_ptr<AudioRecordingStartupMetrics> metrics;
    {
        std::lock_guard lock(m_stateLock);
        metrics = m_startupMetrics;
    }
    if (metrics)
        metrics->markFirstSamples(uptimeNow() - metrics->intentStartedAt());
    SamplesCallback onSamples;
    LevelCallback onLevel;
    {
        std::lock_guard lock(m_callbackLock);
        onSamples = m_onAudioSamples;
        onLevel = m_onAudioLevel;
    }
    if (onSamples)
        onSamples(processed);
    if (onLevel)
        onLevel(levelOf(processed));
}

void AudioRecorderService::handleProcessingFailure(std::exception_ptr error)
{
    AudioCaptureConfigurationPhase phase;
    QUuid sessionID;
    {
        std::lock_guard lock(m_configurationStateLock);
        phase = m_configurationPhase;
        sessionID = m_configurationSessionID;
    }
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Input processing failed phase=%1 error=%2")
                             .arg(configurationPhaseName(phase))
                             .arg(describeCaptureError(error)));
    if (phase == AudioCaptureConfigurationPhase::starting)
        resolveSignalHealth(error);
    else
        invalidateCapture(sessionID, AudioCaptureInvalidationKind::processingFailure, error);
}

std::optional<double> AudioRecorderService::markFirstInputBuffer()
{
    std::lock_guard lock(m_startupTimingLock);
    if (m_firstInputBufferAtUptime)
        return std::nullopt;
    const double now = uptimeNow();
    m_firstInputBufferAtUptime = now;
    std::shared_ptr<AudioRecordingStartupMetrics> metrics;
    {
        std::lock_guard stateLock(m_stateLock);
        metrics = m_startupMetrics;
    }
    if (metrics)
        metrics->markFirstBuffer(now - metrics->intentStartedAt());
    return now - m_startupBeganAtUptime;
}

void AudioRecorderService::resetStartupTiming()
{
    std::shared_ptr<AudioRecordingStartupMetrics> metrics;
    {
        std::lock_guard lock(m_stateLock);
        metrics = m_startupMetrics;
    }
    std::lock_guard lock(m_startupTimingLock);
    m_startupBeganAtUptime = metrics ? metrics->intentStartedAt() : uptimeNow();
    m_firstInputBufferAtUptime.reset();
}

// --- Signal health ---

AudioInputSignalHealthProgress AudioRecorderService::waitForSignalHealth(std::chrono::duration<double> timeout,
                                                                         std::stop_token token)
{
    auto unwrap = [](const SignalHealthResolution &resolution) {
        if (const auto *error = std::get_if<std::exception_ptr>(&resolution))
            std::rethrow_exception(*error);
        return std::get<AudioInputSignalHealthProgress>(resolution);
    };
    std::unique_lock lock(m_signalHealthLock);
    throwIfCancelled(token);
    if (m_signalHealthResolution) {
        const SignalHealthResolution resolution = *m_signalHealthResolution;
        lock.unlock();
        return unwrap(resolution);
    }
    m_hasSignalHealthWaiter = true;
    m_waiterResult.reset();
    const auto deadline = std::chrono::steady_clock::now()
                        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
    const bool isResolved =
        m_signalHealthChanged.wait_until(lock, token, deadline, [this] { return m_waiterResult.has_value(); });
    if (!isResolved) {
        lock.unlock();
        if (token.stop_requested()) {
            failSignalHealthWait();
            throw AudioCaptureCancelled();
        }
        audioLog::systemLine(QStringLiteral("[AudioRecorder] Input signal health timed out timeoutMs=%1")
                                 .arg(qint64(timeout.count() * 1000.0)));
        resolveSignalHealth(AudioInputSignalHealthProgress{AudioInputSignalHealthProgress::Kind::timedOut, 0});
        lock.lock();
    }
    SignalHealthResolution resolution =
        m_waiterResult ? *m_waiterResult
                       : SignalHealthResolution{AudioInputSignalHealthProgress{AudioInputSignalHealthProgress::Kind::timedOut, 0}};
    m_hasSignalHealthWaiter = false;
    m_waiterResult.reset();
    lock.unlock();
    return unwrap(resolution);
}

void AudioRecorderService::resolveSignalHealth(SignalHealthResolution result)
{
    {
        std::lock_guard lock(m_signalHealthLock);
        m_signalHealthResolution = result;
        if (m_hasSignalHealthWaiter) {
            m_hasSignalHealthWaiter = false;
            m_waiterResult = std::move(result);
        }
    }
    m_signalHealthChanged.notify_all();
}

void AudioRecorderService::failSignalHealthWait()
{
    bool hasWaiter = false;
    {
        std::lock_guard lock(m_signalHealthLock);
        hasWaiter = m_hasSignalHealthWaiter;
    }
    if (hasWaiter)
        resolveSignalHealth(std::make_exception_ptr(AudioCaptureCancelled()));
}

void AudioRecorderService::resetSignalHealth(int generation, double requiredZeroDurationSeconds)
{
    std::lock_guard inputLock(m_inputProcessingLock);
    m_startupSamples->close();
    m_startupSamples = std::make_shared<AudioCaptureSampleQueue>();
    std::lock_guard lock(m_signalHealthLock);
    m_signalHealthRequiredZeroDuration = requiredZeroDurationSeconds;
    m_signalHealthTracker = AudioInputSignalHealthTracker{std::max(requiredZeroDurationSeconds, 0.0), std::nullopt, 0};
    m_signalHealthResolution.reset();
    m_signalEvaluationGeneration = generation;
    m_selectedInputChannelIndex.reset();
    m_isCaptureReady = false;
}

void AudioRecorderService::clearSignalHealth()
{
    std::lock_guard inputLock(m_inputProcessingLock);
    m_startupSamples->close();
    m_startupSamples = std::make_shared<AudioCaptureSampleQueue>();
    resolveSignalHealth(std::make_exception_ptr(AudioCaptureCancelled()));
    std::lock_guard lock(m_signalHealthLock);
    m_signalHealthRequiredZeroDuration = kOtherZeroWindowSeconds;
    m_signalHealthTracker = AudioInputSignalHealthTracker{kOtherZeroWindowSeconds, std::nullopt, 0};
    m_signalHealthResolution.reset();
    m_signalEvaluationGeneration.reset();
    m_selectedInputChannelIndex.reset();
    m_isCaptureReady = false;
}

void AudioRecorderService::markCaptureReady()
{
    std::lock_guard inputLock(m_inputProcessingLock);
    {
        std::lock_guard lock(m_signalHealthLock);
        m_isCaptureReady = true;
    }
    // The queue belongs to this service and only this service appends to it or attaches to it,
    // so the consumer never outlives it.
    m_startupSamples->setConsumer([this](const AudioCaptureSampleQueue::Block &block) { deliverSamples(block); });
}

} // namespace talvenor
