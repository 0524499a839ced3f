#pragma once

#include "audio/AudioInputSignalHealth.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>

namespace talvenor {

// The signal-health check of a start: the audio thread evaluates each buffer until a live channel
// is found (or every channel stayed digitally silent for the zero window), and the start's thread
// waits for that verdict, a failure of the data path, a cancellation or its time-out. The chosen
// channel is then the one recorded from.
//
// Thread contract: any thread. The one lock guards every field; it is released before a verdict
// is logged and before the waiter is woken, and nothing is called out under it.
class AudioInputSignalHealthGate {
public:
    using Resolution = std::variant<AudioInputSignalHealthProgress, std::exception_ptr>;

    static constexpr double kDefaultZeroWindowSeconds = 0.12;

    // Blocks until the check resolves, `timeout` passes (timedOut) or `token` stops (throws
    // AudioCaptureCancelled). A resolution's error is rethrown.
    AudioInputSignalHealthProgress wait(std::chrono::duration<double> timeout, std::stop_token token);
    // Records the verdict and hands it to a waiting start.
    void resolve(Resolution result);
    // Wakes a waiting start with a cancellation.
    void failWait();

    // Arms a new check for configuration `generation` with its zero window.
    void reset(int generation, double requiredZeroDurationSeconds);
    // Cancels a waiting start and disarms the check.
    void clear();
    void markReady();
    // The zero window of a check still running, for re-arming it after a configuration change;
    // nothing once the capture is ready.
    std::optional<double> zeroWindowWhileStarting() const;
    std::optional<int> selectedChannel() const;

    // One buffer of a configured route: evaluates it while the check runs and returns the channel
    // to record from, if any (nothing while pending, after silence, or out of range).
    std::optional<int> takeConfiguredChannel(const AudioChannels &channels, int generation, double sampleRate);
    // One buffer of an untracked route: the loudest channel, which also passes the check.
    std::optional<int> takeLoudestChannel(const AudioChannels &channels);

private:
    mutable std::mutex m_lock;
    std::condition_variable_any m_changed;
    AudioInputSignalHealthTracker m_tracker; // guarded by m_lock, as every field below
    bool m_hasWaiter = false;
    std::optional<Resolution> m_waiterResult; // handed to the waiter by resolve
    std::optional<Resolution> m_resolution;
    std::optional<int> m_evaluationGeneration;
    double m_requiredZeroDuration = kDefaultZeroWindowSeconds;
    std::optional<int> m_selectedChannel;
    bool m_isCaptureReady = false;
};

} // namespace talvenor
