/*
 * Decides from raw samples whether an input carries sound and which channel to use. The tracker
 * looks for a sample that is not zero before it compares channel energies, and reports silence
 * only after enough of it has added up. selectLoudestChannel compares energies alone, so it gives
 * an index for any buffer that has channels.
 */
#include "audio/AudioInputSignalHealth.h"

#include <cmath>

namespace talvenor {

namespace {

double energyOf(std::span<const float> samples)
{
    double energy = 0;
    for (float sample : samples)
        energy += double(sample * sample);
    return energy;
}

} // namespace

AudioInputSignalHealthProgress AudioInputSignalHealthTracker::evaluate(const AudioChannels &channels, int generation,
                                                                       double sampleRate)
{
    using Kind = AudioInputSignalHealthProgress::Kind;
    if (!std::isfinite(sampleRate) || sampleRate <= 0 || channels.empty())
        return {Kind::pending, 0};
    // Silence measured under one configuration must not count toward the next. An unset generation
    // differs from any number, so the first buffer starts from zero here too.
    if (configurationGeneration != generation) {
        configurationGeneration = generation;
        accumulatedZeroDurationSeconds = 0;
    }
    std::optional<int> chosen;
    double chosenEnergy = 0;
    std::size_t longest = 0;
    for (std::size_t index = 0; index < channels.size(); ++index) {
        const auto samples = channels[index];
        longest = std::max(longest, samples.size());
        bool hasSound = false;
        for (float sample : samples) {
            // A sample that is not a number is not exact silence either.
            if (!(sample == 0.0f)) {
                hasSound = true;
                break;
            }
        }
        if (!hasSound)
            continue;
        const double energy = energyOf(samples);
        // The first channel with sound is taken whatever its energy, since the squares of
        // extremely small samples can round to 0. Equal energies keep the lower index.
        if (!chosen || energy > chosenEnergy) {
            chosen = int(index);
            chosenEnergy = energy;
        }
    }
    if (chosen)
        return {Kind::healthy, *chosen};
    // The longest channel stands for the buffer's duration. With the default 0.12 s, silent
    // buffers of 4800 frames at 48000 Hz add 0.1 s each: the first gives pending, the second
    // reaches 0.2 s and gives allChannelsZero.
    accumulatedZeroDurationSeconds += double(longest) / sampleRate;
    return {accumulatedZeroDurationSeconds >= requiredZeroDurationSeconds ? Kind::allChannelsZero : Kind::pending, 0};
}

std::optional<int> selectLoudestChannel(const AudioChannels &channels, std::optional<int> currentIndex)
{
    if (channels.empty())
        return std::nullopt;
    int loudest = 0;
    double loudestEnergy = energyOf(channels[0]);
    for (std::size_t index = 1; index < channels.size(); ++index) {
        const double energy = energyOf(channels[index]);
        if (energy > loudestEnergy) {
            loudest = int(index);
            loudestEnergy = energy;
        }
    }
    // Without this, silence would move the choice back to channel 0. With two channels a current
    // index of 1 stays, while 3 is out of range and gives 0.
    if (loudestEnergy == 0 && currentIndex && *currentIndex >= 0 && *currentIndex < int(channels.size()))
        return currentIndex;
    return loudest;
}

AudioCaptureConfigurationChangeDecision decideConfigurationChange(AudioCaptureConfigurationPhase phase)
{
    return phase == AudioCaptureConfigurationPhase::starting ? AudioCaptureConfigurationChangeDecision::absorbAndResetStability
                                                             : AudioCaptureConfigurationChangeDecision::invalidateCapture;
}

QString configurationPhaseName(AudioCaptureConfigurationPhase phase)
{
    return phase == AudioCaptureConfigurationPhase::starting ? QStringLiteral("starting") : QStringLiteral("recording");
}

QString configurationChangeDecisionName(AudioCaptureConfigurationChangeDecision decision)
{
    return decision == AudioCaptureConfigurationChangeDecision::absorbAndResetStability
             ? QStringLiteral("absorbAndResetStability")
             : QStringLiteral("invalidateCapture");
}

} // namespace talvenor
