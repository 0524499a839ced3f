#pragma once

#include "audio/AudioInputDeviceList.h"
#include "audio/AudioInputDeviceRoutingService.h"
#include "audio/AudioInputDeviceSettings.h"
#include "audio/AudioRecorderPool.h"
#include "audio/AudioRecordingStartupGate.h"
#include "platform/AudioCaptureEngine.h"
#include "platform/AudioDeviceCatalog.h"
#include "platform/PreferenceStore.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor::testing {

// The real capture chain against the headless desktop's sound server: device list, settings,
// routing, PulseAudio engines and a recorder pool, with the virtual microphone "vmic" preferred.
// Main thread.
class PulseCaptureRig {
public:
    // Builds the chain, with this authorisation check (none: always authorised); empty on
    // success, else why it could not be built.
    QString build(std::function<bool()> isMicrophoneAuthorized = {});
    // Lets running warm-ups finish and the pool quiet down before the chain goes.
    ~PulseCaptureRig();

    void usePreferred(const QString &id, const QString &fallback = QStringLiteral("system_default"));

    QTemporaryDir dir;
    PreferenceStore store{dir.filePath(QStringLiteral("shared.json"))};
    std::unique_ptr<AudioDeviceCatalog> catalog;
    std::optional<AudioInputDeviceList> devices;
    std::optional<AudioInputDeviceSettings> settings;
    std::optional<AudioInputDeviceRoutingService> routing;
    std::unique_ptr<AudioCaptureEngineFactory> engines;
    AudioRecordingStartupGate gate;
    std::unique_ptr<AudioRecorderPool> pool;
};

} // namespace talvenor::testing
