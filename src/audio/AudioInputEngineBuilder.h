#pragma once

#include "audio/AudioInputConversionContextCache.h"
#include "audio/AudioInputRouteRecords.h"
#include "audio/AudioInputSignalHealth.h"
#include "platform/AudioCaptureEngine.h"

#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace talvenor {

class AudioCaptureConfigurationState;
struct AudioCaptureEnvironment;

// An engine built for one route, bound to its device, tapped and prepared.
struct PreparedAudioInputEngine {
    QUuid attemptID;
    std::shared_ptr<AudioCaptureEngine> engine;
    std::shared_ptr<AudioInputConversionContextCache> conversionContexts;
    AudioStreamFormat tapFormat;
    AudioInputRoutePreparation route;
};

// "48000Hz/2ch/1/deinterleaved", as the recorder's log lines print a format.
QString describeStreamFormat(const AudioStreamFormat &format);

// Builds the input engine of one route and runs the checks around it: the device binding and the
// hardware format must settle before the tap is installed, the route must still resolve to the
// same device at each step, and a started engine must see no configuration change for a few
// checks in a row. Every failure throws AudioRecordingStartupError (or AudioPlatformError /
// AudioCaptureEngineError from the engine); a stopped token throws AudioCaptureCancelled.
//
// Thread contract: used by one start or warm-up at a time (the pool's start gate is held); it
// keeps no state of its own, and the route session is read through `routeSession` at each check.
class AudioInputEngineBuilder {
public:
    static constexpr double kTargetSampleRate = 16000.0;

    using RouteSessionSource = std::function<std::optional<AudioInputStartupRouteSession>()>;
    // The tap's buffers with the conversion contexts of the engine they came from.
    using TapHandler = std::function<void(const AudioStreamFormat &format, const AudioChannels &channels,
                                          const std::shared_ptr<AudioInputConversionContextCache> &cache)>;

    AudioInputEngineBuilder(const AudioCaptureEnvironment &environment, AudioInputRouteMode inputRouteMode,
                            RouteSessionSource routeSession);

    // A new engine bound to the route's device, with the tap installed and prepared, not started.
    PreparedAudioInputEngine build(const AudioInputRoutePreparation &route, TapHandler tap,
                                   std::stop_token token) const;
    // Whether a parked engine can serve the next capture as it is: still bound to its device,
    // stopped, its route still the one chosen now and its hardware format unchanged.
    bool canReuse(const PreparedAudioInputEngine &prepared) const;
    // Waits until the started engine's configuration generation held still for a few checks;
    // returns that generation.
    int waitForConfigurationStability(AudioCaptureEngine &engine, const AudioInputRoutePreparation &route,
                                      const AudioCaptureConfigurationState &configuration,
                                      std::stop_token token) const;
    // Throws engineConfigurationChanged when the route now resolves to another device.
    void checkRouteUnchanged(const AudioInputRoutePreparation &route) const;
    void verifyInputBinding(AudioCaptureEngine &engine, const AudioInputRoutePreparation &route) const;
    // Sleeps for `interval` or until `token` stops.
    void sleep(std::chrono::milliseconds interval, std::stop_token token) const;

private:
    AudioStreamFormat waitForInputBindingAndFormatStability(AudioCaptureEngine &engine,
                                                            const AudioInputRoutePreparation &route,
                                                            const QUuid &attemptID, std::stop_token token) const;

    const AudioCaptureEnvironment &m_environment;
    const AudioInputRouteMode m_inputRouteMode;
    const RouteSessionSource m_routeSession;
};

} // namespace talvenor
