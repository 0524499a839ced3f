/*
 * Assembles the capture chain in dependency order, each part built over the ones before it, and on
 * destruction lets the pool finish its work before anything it refers to goes away.
 */
#include "support/PulseCaptureRig.h"

#include "audio/AudioCaptureEnvironment.h"
#include "platform/Clock.h"
#include "support/CaptureWaits.h"

namespace talvenor::testing {

QString PulseCaptureRig::build(std::function<bool()> isMicrophoneAuthorized)
{
    catalog = createAudioDeviceCatalog();
    // This return and the one for missing engines leave the pool null, which is why the destructor
    // tests for it.
    if (!catalog->canReportChanges())
        return catalog->unavailableReason();
    devices.emplace(*catalog);
    settings.emplace(store);
    routing.emplace(*settings, *devices, SystemClock::instance());
    QString reason;
    engines = createPulseAudioCaptureEngineFactory(&reason);
    if (!engines)
        return reason;
    AudioCaptureEnvironment environment(*routing, *devices, *engines, SystemClock::instance(), gate);
    environment.isMicrophoneAuthorized = std::move(isMicrophoneAuthorized);
    pool = std::make_unique<AudioRecorderPool>(environment);
    // The callback dereferences the pool, so it is installed once the pool exists.
    routing->setPreparedCacheInvalidator([this](const QString &why) { pool->invalidatePreparedCache(why); });
    usePreferred(QStringLiteral("vmic"));
    return {};
}

PulseCaptureRig::~PulseCaptureRig()
{
    if (pool) {
        spinUntil([this] { return !pool->hasRunningWarmUp(); });
        pool->waitUntilQuiet();
    }
    pool.reset();
}

void PulseCaptureRig::usePreferred(const QString &id, const QString &fallback)
{
    // The id is stored as the name too, so both settings refer to the same microphone.
    settings->setPreferredAudioInputDeviceId(id);
    settings->setPreferredAudioInputDeviceName(id);
    settings->setSelectedAudioInputDeviceId(fallback);
}

} // namespace talvenor::testing
