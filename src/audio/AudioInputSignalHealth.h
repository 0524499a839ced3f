#pragma once

#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace talvenor {

// One input buffer as one sample array per channel.
using AudioChannels = std::vector<std::span<const float>>;

struct AudioInputSignalHealthProgress {
    enum class Kind { healthy, pending, allChannelsZero, timedOut };
    Kind kind = Kind::pending;
    int channelIndex = 0; // the channel to record from, for `healthy`

    friend bool operator==(const AudioInputSignalHealthProgress &, const AudioInputSignalHealthProgress &) = default;
};

// Detects digital silence at the start of a capture and chooses the live channel.
// Runs on the audio input thread under the engine's signal-health lock; no lock of its own.
struct AudioInputSignalHealthTracker {
    double requiredZeroDurationSeconds = 0.12;
    std::optional<int> configurationGeneration;
    double accumulatedZeroDurationSeconds = 0;

    AudioInputSignalHealthProgress evaluate(const AudioChannels &channels, int generation, double sampleRate);
};

// The loudest channel; a silent buffer keeps a valid current choice.
std::optional<int> selectLoudestChannel(const AudioChannels &channels, std::optional<int> currentIndex);

enum class AudioCaptureConfigurationPhase { starting, recording };
enum class AudioCaptureConfigurationChangeDecision { absorbAndResetStability, invalidateCapture };

AudioCaptureConfigurationChangeDecision decideConfigurationChange(AudioCaptureConfigurationPhase phase);
QString configurationPhaseName(AudioCaptureConfigurationPhase phase);
QString configurationChangeDecisionName(AudioCaptureConfigurationChangeDecision decision);

enum class AudioCaptureInvalidationKind { routeChanged, processingFailure };

} // namespace talvenor
