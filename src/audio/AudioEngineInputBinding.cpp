/*
 * Puts checked steps around the capture engine's bind and read-back calls and turns the engine's
 * own errors into AudioPlatformError. Reads go through readBinding and the write goes through
 * bindEngineInput. The public functions combine the two: ensure decides whether a bind is needed,
 * bindAndVerify writes and then reads back, and verify checks again later without changing the
 * binding. Nothing is stored here; the engine itself holds the binding.
 */
#include "audio/AudioEngineInputBinding.h"

#include "audio/AudioInputDeviceList.h"
#include "audio/AudioInputDeviceRoutingService.h"
#include "audio/AudioInputRouteRecords.h"
#include "audio/AudioLogging.h"
#include "audio/AudioRecordingStartupError.h"
#include "platform/AudioCaptureEngine.h"

namespace talvenor::audioEngineInputBinding {

namespace {

// An empty result means the engine reports no binding, which is not an error at this level: ensure
// takes it as a reason to bind, readBoundInputDevice turns it into an exception.
std::optional<quint32> readBinding(const AudioCaptureEngine &engine)
{
    try {
        return engine.boundInputDevice();
    } catch (const AudioCaptureEngineError &error) {
        throw AudioPlatformError::boundDeviceUnreadable(error.status());
    }
}

void bindEngineInput(AudioCaptureEngine &engine, quint32 deviceNumber)
{
    audioLog::inputDeviceSystemLine(QStringLiteral("input_binding_set_begin requestedCoreAudioId=%1").arg(deviceNumber));
    qint32 status = 0;
    try {
        engine.bindInputDevice(deviceNumber);
    } catch (const AudioCaptureEngineError &error) {
        // Zero means success in the test below, so a caught error that carries status 0 is changed
        // to -1; otherwise the failed bind would pass as done.
        status = error.status() == 0 ? -1 : error.status();
    }
    audioLog::inputDeviceSystemLine(QStringLiteral("input_binding_set_result requestedCoreAudioId=%1 status=%2")
                                        .arg(deviceNumber)
                                        .arg(status));
    if (status != 0)
        throw AudioPlatformError::bindingFailed(status);
}

} // namespace

quint32 readBoundInputDevice(const AudioCaptureEngine &engine)
{
    const std::optional<quint32> bound = readBinding(engine);
    if (!bound)
        throw AudioPlatformError::inputUnitUnavailable();
    return *bound;
}

void bindAndVerify(AudioCaptureEngine &engine, quint32 deviceNumber)
{
    bindEngineInput(engine, deviceNumber);
    const quint32 bound = readBoundInputDevice(engine);
    audioLog::inputDeviceEvent(QStringLiteral("input_binding_verified requestedCoreAudioId=%1 actualCoreAudioId=%2")
                                   .arg(deviceNumber)
                                   .arg(bound));
    // A bind that raised no error is still compared: requested 42 and read back 57 throws
    // bindingMismatch(42, 57).
    if (bound != deviceNumber)
        throw AudioPlatformError::bindingMismatch(deviceNumber, bound);
}

void ensure(AudioCaptureEngine &engine, const QString &selectedDeviceId, quint32 deviceNumber)
{
    const std::optional<quint32> bound = readBinding(engine);
    // On the default route an existing binding is kept even when its number differs from
    // deviceNumber. Only an unbound engine goes on to the bind below.
    if (selectedDeviceId == kSystemDefaultDeviceId && bound) {
        audioLog::inputDeviceEvent(QStringLiteral("input_binding_system_default requestedCoreAudioId=%1 "
                                                  "actualCoreAudioId=%2 action=preserve_default_route")
                                       .arg(deviceNumber)
                                       .arg(*bound));
        return;
    }
    if (bound && *bound == deviceNumber) {
        audioLog::inputDeviceEvent(QStringLiteral("input_binding_already_matches requestedCoreAudioId=%1 "
                                                  "actualCoreAudioId=%2 action=skip_rebind")
                                       .arg(deviceNumber)
                                       .arg(*bound));
        return;
    }
    bindAndVerify(engine, deviceNumber);
}

void verify(const AudioCaptureEngine &engine, const QString &selectedDeviceId, quint32 deviceNumber,
            const AudioInputDeviceRoutingService &routing, const AudioInputDeviceList &devices)
{
    const quint32 bound = readBoundInputDevice(engine);
    if (selectedDeviceId == kSystemDefaultDeviceId) {
        // The default is read anew because it can move after the route was resolved. It is
        // compared before the binding, so a moved default is the device named in the error.
        const quint32 defaultDevice = routing.readDefaultInputDevice();
        if (defaultDevice != deviceNumber)
            throw AudioPlatformError::bindingMismatch(deviceNumber, defaultDevice);
        if (bound != deviceNumber)
            throw AudioPlatformError::bindingMismatch(deviceNumber, bound);
    } else if (bound != deviceNumber) {
        throw AudioPlatformError::bindingMismatch(deviceNumber, bound);
    }
    // The numbers can still match after the device has died or left the list, so usability is a
    // separate test.
    if (!devices.isUsable(deviceNumber))
        throw AudioPlatformError::deviceNoLongerUsable(deviceNumber);
}

} // namespace talvenor::audioEngineInputBinding
