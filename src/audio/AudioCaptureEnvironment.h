#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <stop_token>

namespace talvenor {

class AudioCaptureEngineFactory;
class AudioInputDeviceList;
class AudioInputDeviceRoutingService;
class AudioRecordingStartupGate;
class Clock;

// What the capture engine needs from the rest of the program, given once to the recorder pool.
struct AudioCaptureEnvironment {
    // Sleeps for the interval or until the token is triggered.
    using Sleeper = std::function<void(std::chrono::milliseconds, std::stop_token)>;

    AudioCaptureEnvironment(AudioInputDeviceRoutingService &routing, const AudioInputDeviceList &devices,
                            AudioCaptureEngineFactory &engineFactory, Clock &clock, AudioRecordingStartupGate &gate)
        : routing(routing)
        , devices(devices)
        , engineFactory(engineFactory)
        , clock(clock)
        , gate(gate)
    {
    }

    AudioInputDeviceRoutingService &routing;
    const AudioInputDeviceList &devices;
    AudioCaptureEngineFactory &engineFactory;
    Clock &clock;
    // Lets one start or warm-up build an engine at a time; shared by every pool of the program.
    AudioRecordingStartupGate &gate;
    // Whether recording is authorised now; any thread. Empty: always.
    std::function<bool()> isMicrophoneAuthorized;
    // The preferred-device check with its trigger ("recording_start", "warmup"); main thread.
    std::function<void(const QString &trigger)> checkPreferredDevice;
    // The whisper-mode switch, for warm-ups that name no processing mode; main thread.
    std::function<bool()> isWhisperModeEnabled;
    // Empty: a real, cancellable sleep.
    Sleeper sleeper;
};

} // namespace talvenor
