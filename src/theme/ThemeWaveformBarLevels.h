#pragma once

#include <span>
#include <vector>

namespace talvenor::themeWaveformTokens {

// The height of each of a waveform's bars, 0...1, from a band spectrum (or the level alone when
// the spectrum is empty) and the microphone level: max(1, barCount) values shaped by a fixed
// six-point profile of gains and floors. A level below 0.002 or not finite gives every bar the
// idle 0.06.
std::vector<float> barLevels(std::span<const float> spectrum, int barCount, float level);

// `count` values spread evenly over `profile` from its first entry to its last, interpolating
// linearly in between; one value when count < 2 (the first entry, or 1 when the profile is empty).
std::vector<double> resampleWaveformProfile(std::span<const double> profile, int count);

} // namespace talvenor::themeWaveformTokens
