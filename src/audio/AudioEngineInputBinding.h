#pragma once

#include <QString>

namespace talvenor {

class AudioCaptureEngine;
class AudioInputDeviceList;
class AudioInputDeviceRoutingService;

// Binding an engine's input to the route's device, and checking that it still is. Errors are
// AudioPlatformError (513, 514, 515, 516; 511 from the default-device read).
namespace audioEngineInputBinding {

// The device the input is bound to; 513 before any binding, 515 when unreadable.
quint32 readBoundInputDevice(const AudioCaptureEngine &engine);
// Binds, reads back and compares.
void bindAndVerify(AudioCaptureEngine &engine, quint32 deviceNumber);
// Binds only when needed. A fresh engine is bound to nothing, so the "system_default" route
// binds the default device it was resolved to and keeps it.
void ensure(AudioCaptureEngine &engine, const QString &selectedDeviceId, quint32 deviceNumber);
// Throws unless the input is still bound as the route requires and the device is still usable.
void verify(const AudioCaptureEngine &engine, const QString &selectedDeviceId, quint32 deviceNumber,
            const AudioInputDeviceRoutingService &routing, const AudioInputDeviceList &devices);

} // namespace audioEngineInputBinding

} // namespace talvenor
