#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

namespace talvenor {

// The speech check's clip, a 16-bit PCM WAV file: what native recognition is told about it.
namespace verificationClip {

inline constexpr auto kResourceName = "asr-verify";
inline constexpr auto kResourceType = "wav";

struct Format {
    int sampleRate = 0;
    double durationSeconds = 0; // frames / rate; 0 when the rate is below 1
};

// Nothing when the bytes are not a readable PCM WAV file.
std::optional<Format> format(const QByteArray &wav);
// The clip's first channel as the samples a take sends (-1…1 at `sampleRate`); nothing unless the
// file is 16-bit PCM at that rate.
std::optional<std::vector<float>> samples(const QByteArray &wav, int sampleRate);

} // namespace verificationClip
} // namespace talvenor
