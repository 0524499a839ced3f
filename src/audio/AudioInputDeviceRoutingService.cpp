/*
 * Chooses the input device for a recording and waits until it is steady. prepareRoute drives the
 * work: resolveRoute picks the preferred device or a fallback, the caller is told,
 * waitForRouteStability polls the device, and the result may be kept as a prediction. Signal
 * failures reported afterwards put the preferred device into a cooldown, which later routes read
 * as an exclusion. Health and connection state share m_healthLock, the prediction has
 * m_predictionLock, and both are released before callbacks or log calls run. Changed settings drop
 * the prepared cache and the prediction.
 */
#include "audio/AudioInputDeviceRoutingService.h"

#include "audio/AudioInputDeviceList.h"
#include "audio/AudioInputDeviceSettings.h"
#include "audio/AudioLogging.h"
#include "audio/AudioRecordingStartupError.h"
#include "core/LogText.h"
#include "core/MainThreadQueue.h"
#include "platform/AudioDeviceCatalog.h"
#include "platform/Clock.h"

#include <QHash>
#include <QThread>

#include <cmath>
#include <condition_variable>

namespace talvenor {

namespace {

void defaultSleep(std::chrono::milliseconds interval, std::stop_token token)
{
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // The predicate stays false, so the wait ends at the interval or on a stop request. The caller
    // has to look at the token to tell which.
    woken.wait_for(lock, token, interval, [] { return false; });
}

std::optional<AudioInputDevice> findById(const QList<AudioInputDevice> &devices, const QString &id)
{
    for (const auto &device : devices) {
        if (device.id == id)
            return device;
    }
    return std::nullopt;
}

} // namespace

AudioInputDeviceRoutingService::AudioInputDeviceRoutingService(AudioInputDeviceSettings &settings,
                                                               const AudioInputDeviceList &devices, Clock &clock,
                                                               QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_devices(devices)
    , m_clock(clock)
    , m_sleeper(defaultSleep)
{
    // Direct connections run the handlers on the emitting thread before the emit returns, so code
    // after the emit no longer finds the old prediction.
    connect(&settings, &AudioInputDeviceSettings::fallbackDeviceSettingChanged, this,
            &AudioInputDeviceRoutingService::handleFallbackSettingChanged, Qt::DirectConnection);
    connect(&settings, &AudioInputDeviceSettings::preferredDeviceSettingChanged, this,
            &AudioInputDeviceRoutingService::handlePreferredSettingChanged, Qt::DirectConnection);
}

void AudioInputDeviceRoutingService::setPreparedCacheInvalidator(PreparedCacheInvalidator invalidator)
{
    m_invalidatePreparedCache = std::move(invalidator);
}

void AudioInputDeviceRoutingService::setSleeper(Sleeper sleeper)
{
    m_sleeper = std::move(sleeper);
}

void AudioInputDeviceRoutingService::setPreferredDeviceCheck(std::function<void(const QString &)> check)
{
    m_preferredDeviceCheck = std::move(check);
}

void AudioInputDeviceRoutingService::handleFallbackSettingChanged()
{
    invalidatePreparedCache(QStringLiteral("fallback_setting_changed"));
    invalidateRoutePrediction(QStringLiteral("fallback_setting_changed"));
}

void AudioInputDeviceRoutingService::handlePreferredSettingChanged()
{
    // Listeners are told before the prepared cache and the prediction are dropped.
    Q_EMIT preferredSettingChanged();
    invalidatePreparedCache(QStringLiteral("preferred_setting_changed"));
    invalidateRoutePrediction(QStringLiteral("preferred_setting_changed"));
}

void AudioInputDeviceRoutingService::invalidatePreparedCache(const QString &reason)
{
    // The invalidator is optional; until one is set this call does nothing.
    if (m_invalidatePreparedCache)
        m_invalidatePreparedCache(reason);
}

AudioInputStartupRouteSession AudioInputDeviceRoutingService::makeStartupRouteSession()
{
    // The identity is stored before the snapshot is taken. If the device was found again under a
    // new UID, the session then carries that UID and not the outdated one.
    if (auto preferred = resolvePreferredDevice(m_devices.currentInputDevices()))
        applyPreferredDevice(*preferred);
    const auto settings = m_settings.snapshot();
    AudioInputStartupRouteSession session;
    session.preferredDeviceID = settings->preferredAudioInputDeviceId;
    session.fallbackDeviceID = settings->selectedAudioInputDeviceId;
    // The system default gets no exclusion, because the cooldown belongs to a particular device.
    if (session.preferredDeviceID != kSystemDefaultDeviceId)
        session.excludedDeviceNumbers =
            preferredCooldownExclusion(session.preferredDeviceID, m_clock.monotonicNow()).excludedDeviceNumbers;
    return session;
}

std::optional<AudioInputDeviceRoutingService::ResolvedRoute>
AudioInputDeviceRoutingService::resolveRoute(AudioInputRouteMode mode, const std::optional<AudioInputStartupRouteSession> &session)
{
    // One list serves the whole resolution, so the candidate, the number maps and the route's name
    // come from the same set of devices.
    const QList<AudioInputDevice> list = m_devices.currentInputDevices();
    if (mode == AudioInputRouteMode::systemDefault) {
        const auto defaultNumber = m_devices.defaultInputDevice();
        if (!defaultNumber || !m_devices.isUsable(*defaultNumber))
            return std::nullopt;
        QString name = kSystemDefaultDeviceName;
        for (const auto &entry : list) {
            // The default is known only by number, so the listed devices are searched for the one
            // with that number to get a real name. If none matches, the pseudo-device's stored
            // name remains.
            if (entry.id != kSystemDefaultDeviceId && m_devices.deviceNumber(entry.id) == defaultNumber) {
                name = entry.name;
                break;
            }
        }
        return ResolvedRoute{{kSystemDefaultDeviceId, *defaultNumber, AudioInputRouteSource::systemDefaultFallback}, name};
    }

    // 1. Candidates.
    QString fallbackId;
    QString preferredId;
    std::optional<AudioInputDevice> preferred;
    if (session) {
        fallbackId = session->fallbackDeviceID;
        preferredId = session->preferredDeviceID;
        // A session fixed its ids when it was made, so they are matched by id alone; the search by
        // name and manufacturer is left to the branch without a session.
        preferred = findById(list, preferredId);
    } else {
        const auto settings = m_settings.snapshot();
        fallbackId = settings->selectedAudioInputDeviceId;
        preferredId = settings->preferredAudioInputDeviceId;
        preferred = resolvePreferredDevice(list);
    }

    // 2. Cooldown of the preferred device (not in the preferred-only mode).
    CooldownExclusion cooldown;
    // The preferred-only mode leaves the cooldown empty, so without a session a recently failed
    // device can still be tried.
    if (preferred && mode == AudioInputRouteMode::configured)
        cooldown = preferredCooldownExclusion(preferred->id, m_clock.monotonicNow());
    // Used for the log line below; 2.4996 seconds becomes 2500 ms.
    const qint64 cooldownRemainingMs = qint64(std::llround(cooldown.remainingSeconds * 1000.0));

    // 3. Exclusions.
    QSet<quint32> excluded = session ? session->excludedDeviceNumbers : cooldown.excludedDeviceNumbers;

    // 4. Primary candidate.
    std::optional<QString> candidate;
    // When the default itself is preferred, exclusions are cleared, since a number excluded
    // earlier could be the very device that is now the default.
    if (preferredId == kSystemDefaultDeviceId) {
        candidate = kSystemDefaultDeviceId;
        excluded.clear();
    } else if (session && session->prefersFallback) {
        // An empty candidate skips the primary step and leads straight to the fallback.
        candidate.reset();
    } else if (preferred) {
        candidate = preferred->id;
    }
    // With a session this was already done when the session was made.
    if (!session && preferred)
        applyPreferredDevice(*preferred);

    // 5. Maps of the listed devices.
    QHash<QString, quint32> numberByUid;
    QHash<quint32, QString> nameByNumber;
    for (const auto &entry : list) {
        if (entry.id == kSystemDefaultDeviceId)
            continue;
        // deviceNumber returns usable devices only, so being in these maps already means present,
        // alive and with input channels.
        if (const auto number = m_devices.deviceNumber(entry.id)) {
            numberByUid.insert(entry.id, *number);
            nameByNumber.insert(*number, entry.name);
        }
    }

    // 6. The default device.
    const auto defaultNumber = m_devices.defaultInputDevice();
    const bool defaultUsable = defaultNumber && m_devices.isUsable(*defaultNumber);

    // 7-9. Primary, then fallback.
    std::optional<AudioInputRouteSelection> route;
    bool fallbackAllowed = true;
    if (candidate && *candidate == kSystemDefaultDeviceId) {
        // A preferred system default has no second choice: if it is unusable the result is no
        // route, even when another fallback is configured.
        fallbackAllowed = false;
        if (defaultUsable && !excluded.contains(*defaultNumber))
            route = AudioInputRouteSelection{kSystemDefaultDeviceId, *defaultNumber, AudioInputRouteSource::primary};
    } else if (candidate && numberByUid.contains(*candidate) && !excluded.contains(numberByUid.value(*candidate))) {
        route = AudioInputRouteSelection{*candidate, numberByUid.value(*candidate), AudioInputRouteSource::primary};
    }
    // A preferred-only request must fail rather than record from a different microphone.
    if (!route && mode == AudioInputRouteMode::preferredOnly)
        fallbackAllowed = false;
    if (!route && fallbackAllowed) {
        if (fallbackId == kSystemDefaultDeviceId) {
            // The default may be the same hardware as the preferred device. If 42 is cooling down
            // and is also the default, it is refused here as well, and no route results.
            if (defaultUsable && !excluded.contains(*defaultNumber))
                route = AudioInputRouteSelection{kSystemDefaultDeviceId, *defaultNumber,
                                                 AudioInputRouteSource::systemDefaultFallback};
        } else if (numberByUid.contains(fallbackId) && !excluded.contains(numberByUid.value(fallbackId))) {
            route = AudioInputRouteSelection{fallbackId, numberByUid.value(fallbackId), AudioInputRouteSource::fallback};
        }
        if (route) {
            audioLog::inputDeviceEvent(
                QStringLiteral("preferred_missing_fallback_used fallbackDeviceId=%1 source=%2 signalFailureStage=%3 signalCooldownRemainingMs=%4")
                    .arg(fallbackId, audioInputRouteSource::rawValue(route->source),
                         preferredInputSignalFailureStage::logValue(cooldown.stage))
                    .arg(cooldownRemainingMs));
        }
    }
    // 10. No route.
    if (!route) {
        audioLog::inputDeviceEvent(QStringLiteral("configured_input_route_unavailable fallbackDeviceId=") + fallbackId);
        return std::nullopt;
    }
    // 11. The route's name.
    QString name = QStringLiteral("unavailable_selected_device");
    // This finds the entry by id, which for the default route gives the pseudo-device's name. The
    // lookup by number below then replaces it with the name of the actual device, when that device
    // is listed.
    if (const auto entry = findById(list, route->selectedDeviceID))
        name = entry->name;
    if (nameByNumber.contains(route->deviceNumber))
        name = nameByNumber.value(route->deviceNumber);
    return ResolvedRoute{*route, name};
}

AudioInputRoutePreparation AudioInputDeviceRoutingService::prepareRoute(AudioInputRouteMode mode, bool checksPreferredDevice,
                                                                        const std::optional<AudioInputStartupRouteSession> &session,
                                                                        const RouteChosen &onRouteChosen, std::stop_token token)
{
    // The check runs before the route is resolved, so any settings it changes are seen by the
    // resolution.
    if (mode == AudioInputRouteMode::configured && checksPreferredDevice && m_preferredDeviceCheck)
        m_preferredDeviceCheck(QStringLiteral("recording_start"));
    const auto resolved = resolveRoute(mode, session);
    if (!resolved) {
        switch (mode) {
        case AudioInputRouteMode::systemDefault:
            throw AudioPlatformError::noSystemDefaultInput();
        case AudioInputRouteMode::preferredOnly:
            throw AudioPlatformError::preferredOnlyUnavailable();
        case AudioInputRouteMode::configured: {
            const QString preferredId = m_settings.snapshot()->preferredAudioInputDeviceId;
            // Both cases end without a route, but a preferred device in cooldown is reported as a
            // signal problem, and anything else as having no configured input.
            if (!preferredCooldownExclusion(preferredId, m_clock.monotonicNow()).excludedDeviceNumbers.isEmpty())
                throw AudioRecordingStartupError::inputSignalUnavailable(preferredId, AudioInputRouteSource::primary);
            throw AudioPlatformError::noConfiguredInput();
        }
        }
    }
    const AudioInputRoutePreparation preparation{resolved->selection.selectedDeviceID, resolved->name,
                                                 resolved->selection.deviceNumber, resolved->selection.source};
    // Called before the wait, so the caller knows the chosen device even if the wait is cancelled
    // or times out.
    if (onRouteChosen)
        onRouteChosen(preparation);
    // Three passes with 50 ms between them take about 100 ms for a steady device; an unsteady one
    // has 1500 ms before the attempt fails.
    waitForRouteStability(preparation.deviceNumber, 3, std::chrono::milliseconds(50), std::chrono::milliseconds(1500), token);
    // Read again after the wait for the log; a device that died in this moment is logged with
    // alive=false but is still returned.
    const auto description = m_devices.catalog().device(preparation.deviceNumber);
    const bool alive = description && description->isAlive;
    audioLog::inputDeviceEvent(QStringLiteral("input_route_prepared id=%1 name=%2 coreAudioId=%3 source=%4 alive=%5 stable=true")
                                   .arg(preparation.selectedDeviceId, preparation.selectedDeviceName)
                                   .arg(preparation.deviceNumber)
                                   .arg(audioInputRouteSource::rawValue(preparation.source), logText::boolText(alive)));
    // The other modes do not reflect the configured choice, so they leave the prediction alone.
    if (mode == AudioInputRouteMode::configured) {
        std::lock_guard lock(m_predictionLock);
        m_prediction.recent = RecordingMicrophoneIndicatorState::resolved(
            preparation.source == AudioInputRouteSource::primary ? RecordingMicrophoneRole::preferred
                                                                 : RecordingMicrophoneRole::fallback,
            preparation.selectedDeviceName);
    }
    return preparation;
}

void AudioInputDeviceRoutingService::waitForRouteStability(quint32 deviceNumber, int requiredChecks,
                                                           std::chrono::milliseconds interval,
                                                           std::chrono::milliseconds timeout, std::stop_token token)
{
    // Zero or a negative count is raised to 1, so a route is not accepted without a single check.
    const int required = std::max(1, requiredChecks);
    const MonotonicTime deadline = m_clock.monotonicNow() + timeout;
    int passes = 0;
    // The deadline is tested before each check, so a timeout of zero fails without looking at the
    // device.
    while (m_clock.monotonicNow() < deadline) {
        if (token.stop_requested())
            throw AudioCaptureCancelled();
        // Passes must be consecutive: with three required, pass, pass, fail, pass leaves the count
        // at 1.
        passes = m_devices.isUsable(deviceNumber) ? passes + 1 : 0;
        if (passes >= required)
            return;
        m_sleeper(interval, token);
        // The sleep can end early on a stop request, so the token is read again before another
        // check or the timeout error.
        if (token.stop_requested())
            throw AudioCaptureCancelled();
    }
    audioLog::inputDeviceEvent(QStringLiteral("input_route_stability_timeout targetCoreAudioId=%1").arg(deviceNumber));
    throw AudioRecordingStartupError::withoutPayload(AudioRecordingStartupError::Kind::routeStabilityTimedOut);
}

std::optional<AudioInputDevice> AudioInputDeviceRoutingService::resolvePreferredDevice(const QList<AudioInputDevice> &devices) const
{
    const auto settings = m_settings.snapshot();
    const QString &preferredId = settings->preferredAudioInputDeviceId;
    if (preferredId == kSystemDefaultDeviceId) {
        const auto defaultNumber = m_devices.defaultInputDevice();
        // The default counts as resolved only while it is usable; otherwise the caller gets
        // nothing, as for a missing device.
        if (defaultNumber && m_devices.isUsable(*defaultNumber))
            return AudioInputDevice::systemDefault();
        return std::nullopt;
    }
    if (auto exact = findById(devices, preferredId))
        return exact;
    // The UID can change (another port, a re-plug); name and manufacturer find it again.
    const QString storedName = settings->preferredAudioInputDeviceName.trimmed();
    // Without a stored name there is nothing to match on, and an empty string must not be taken
    // for a match.
    if (storedName.isEmpty())
        return std::nullopt;
    const QString storedManufacturer = settings->preferredAudioInputDeviceManufacturer.trimmed();
    for (const auto &device : devices) {
        if (device.id == kSystemDefaultDeviceId)
            continue;
        // Both fields must agree after trimming, and an empty manufacturer matches only another
        // empty one. Of two identical microphones the first in the list is taken.
        if (device.name.trimmed() == storedName && device.manufacturer.trimmed() == storedManufacturer)
            return device;
    }
    return std::nullopt;
}

void AudioInputDeviceRoutingService::applyPreferredDevice(const AudioInputDevice &device)
{
    const bool isSystemDefault = device.id == kSystemDefaultDeviceId;
    // The pseudo-device is stored under its fixed name with empty manufacturer and model, so
    // details of an earlier device do not linger.
    const QString name = isSystemDefault ? kSystemDefaultDeviceName : device.name;
    const QString manufacturer = isSystemDefault ? QString() : device.manufacturer;
    const QString modelID = isSystemDefault ? QString() : device.modelID;
    // Every capture start refreshes the identity from its start thread. Mostly it is stored
    // already, and waiting for the main thread then would only hold the microphone's start
    // behind the rest of the key press (the capsule, the field's capture, the transcription's
    // preparation).
    if (m_settings.storesPreferredIdentity(device.id, name, manufacturer, modelID))
        return;
    // The setters run on this object's own thread. The call enters this method again there and
    // repeats the comparison, so an identity stored in the meantime is not written twice.
    // Capturing the device by reference relies on this thread waiting until the call is done.
    if (QThread::currentThread() != thread()) {
        MainThreadQueue::shared().runAndWait([this, &device] { applyPreferredDevice(device); });
        return;
    }
    m_settings.setPreferredAudioInputDeviceId(device.id);
    m_settings.setPreferredAudioInputDeviceName(name);
    m_settings.setPreferredAudioInputDeviceManufacturer(manufacturer);
    m_settings.setPreferredAudioInputDeviceModelID(modelID);
}

AudioInputDeviceRoutingService::CooldownExclusion
AudioInputDeviceRoutingService::preferredCooldownExclusion(const QString &deviceID, MonotonicTime now) const
{
    std::lock_guard lock(m_healthLock);
    CooldownExclusion exclusion;
    // The stage is copied even when no cooldown is running, so it alone does not mean the device
    // is excluded; isCoolingDown does.
    exclusion.stage = m_healthState.failureStage;
    // Without a recorded device number there is nothing to exclude, so that case counts as not
    // cooling down.
    if (m_healthState.isCoolingDown(deviceID, now) && m_healthState.failedDeviceNumber) {
        exclusion.isCoolingDown = true;
        exclusion.excludedDeviceNumbers.insert(*m_healthState.failedDeviceNumber);
        exclusion.remainingSeconds = m_healthState.remainingCooldown(deviceID, now);
    }
    return exclusion;
}

void AudioInputDeviceRoutingService::recordPreferredSignalFailure(const AudioInputRoutePreparation &route, MonotonicTime time)
{
    // A failure on a fallback or on the system default says nothing about the preferred device and
    // leaves its health unchanged.
    if (route.source != AudioInputRouteSource::primary || route.selectedDeviceId == kSystemDefaultDeviceId)
        return;
    std::optional<PreferredInputSignalFailureStage> reached;
    {
        // The lock covers the state change alone. The invalidator runs after it is released and
        // may therefore read the health state without blocking on this thread's own lock.
        std::lock_guard lock(m_healthLock);
        reached = m_healthState.recordFailure(route.selectedDeviceId, route.deviceNumber, time);
    }
    invalidatePreparedCache(QStringLiteral("preferred_signal_failure"));
    invalidateRoutePrediction(QStringLiteral("preferred_signal_failure"));
    // A soft failure ends here; a hard one and an empty stage both go on to the confirmation line.
    // The seconds in these lines are fixed text, while the real cooldown comes from m_healthState.
    if (reached == PreferredInputSignalFailureStage::soft) {
        audioLog::inputDeviceEvent(QStringLiteral("preferred_signal_soft_failure device=%1 coreAudioId=%2 softCooldownSeconds=3")
                                       .arg(route.selectedDeviceId)
                                       .arg(route.deviceNumber));
        return;
    }
    QString line = QStringLiteral("preferred_signal_confirmation_failed device=%1 coreAudioId=%2 hardCooldownSeconds=120")
                       .arg(route.selectedDeviceId)
                       .arg(route.deviceNumber);
    // No stage was returned for this failure, and the extra field tells it apart from one that
    // was.
    if (!reached)
        line += QStringLiteral(" recoveryProbe=true");
    audioLog::inputDeviceEvent(line);
}

bool AudioInputDeviceRoutingService::recordPreferredSignalRecovered(const QString &deviceID)
{
    bool cleared = false;
    {
        std::lock_guard lock(m_healthLock);
        // Recovery of some other device must not end this cooldown, so the ids have to match; the
        // result tells the caller whether anything was cleared.
        if (m_healthState.failedDeviceID && *m_healthState.failedDeviceID == deviceID) {
            m_healthState.clearFailure();
            cleared = true;
        }
    }
    if (cleared) {
        invalidateRoutePrediction(QStringLiteral("preferred_signal_recovered"));
        audioLog::inputDeviceEvent(QStringLiteral("preferred_signal_recovered device=") + deviceID);
    }
    return cleared;
}

void AudioInputDeviceRoutingService::updatePreferredConnectionState(bool isOnline, const QString &preferredDeviceID)
{
    bool cleared = false;
    {
        std::lock_guard lock(m_healthLock);
        const std::optional<bool> previous = m_connectionState.wasOnline;
        m_connectionState.wasOnline = isOnline;
        // Only a change from offline to online clears the failure. The first report has no
        // previous value, so it clears nothing, and neither does online followed by online.
        if (previous == false && isOnline && m_healthState.failedDeviceID == preferredDeviceID) {
            m_healthState.clearFailure();
            cleared = true;
        }
    }
    if (cleared) {
        invalidateRoutePrediction(QStringLiteral("preferred_device_reconnected"));
        audioLog::inputDeviceEvent(QStringLiteral("preferred_signal_reset_after_reconnect device=") + preferredDeviceID);
    }
}

void AudioInputDeviceRoutingService::resetPreferredSignalState()
{
    // Health and connection are reset under one lock, so no reader sees one cleared without the
    // other. The next connection report then counts as the first.
    std::lock_guard lock(m_healthLock);
    m_healthState = PreferredInputSignalHealthState{};
    m_connectionState.wasOnline.reset();
}

std::optional<AudioInputDeviceRoutingService::MicrophonePrediction> AudioInputDeviceRoutingService::predictMicrophone() const
{
    const auto settings = m_settings.snapshot();
    // During a cooldown the fallback is predicted if it is in the current list; if it is missing
    // there is no prediction, rather than the name of the excluded device.
    if (preferredCooldownExclusion(settings->preferredAudioInputDeviceId, m_clock.monotonicNow()).isCoolingDown) {
        if (const auto fallback = findById(m_devices.currentInputDevices(), settings->selectedAudioInputDeviceId))
            return MicrophonePrediction{RecordingMicrophoneRole::fallback, fallback->name};
        return std::nullopt;
    }
    // This uses the stored name without asking whether the device is connected, so it is a guess
    // made before the route is resolved.
    const QString name = settings->preferredAudioInputDeviceName.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return MicrophonePrediction{RecordingMicrophoneRole::preferred, name};
}

std::optional<RecordingMicrophoneIndicatorState> AudioInputDeviceRoutingService::cachedRoutePrediction() const
{
    std::lock_guard lock(m_predictionLock);
    return m_prediction.recent;
}

void AudioInputDeviceRoutingService::invalidateRoutePrediction(const QString &reason)
{
    std::optional<RecordingMicrophoneIndicatorState> previous;
    {
        std::lock_guard lock(m_predictionLock);
        // Swapping takes the old value out under the lock and leaves the cache empty, so the log
        // call can follow outside it. Nothing is logged when there was no prediction to drop.
        previous.swap(m_prediction.recent);
    }
    if (previous)
        audioLog::inputDeviceEvent(QStringLiteral("microphone_route_prediction_invalidated reason=") + reason);
}

quint32 AudioInputDeviceRoutingService::readDefaultInputDevice() const
{
    if (const auto number = m_devices.defaultInputDevice())
        return *number;
    // The sound server has no status number for a missing default; -1 stands for "none".
    throw AudioPlatformError::defaultInputUnreadable(-1);
}

PreferredInputSignalHealthState AudioInputDeviceRoutingService::signalHealthState() const
{
    std::lock_guard lock(m_healthLock);
    // Returned as a copy, so the caller can read it after the lock is released; later failures do
    // not show in it.
    return m_healthState;
}

std::optional<bool> AudioInputDeviceRoutingService::preferredConnectionWasOnline() const
{
    std::lock_guard lock(m_healthLock);
    // Empty means no connection report since construction or the last reset.
    return m_connectionState.wasOnline;
}

} // namespace talvenor
