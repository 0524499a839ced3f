#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

namespace talvenor {

// The speech check's clip: a 16-bit PCM WAV file at 16 kHz, turned into mono samples in
// [-1, 1]. Anything else (another encoding or rate, a truncated file) is no clip.
namespace verificationClip {

inline constexpr auto kResourceName = "asr-verify";
inline constexpr auto kResourceType = "wav";

std::optional<std::vector<float>> decode(const QByteArray &wav);

} // namespace verificationClip
} // namespace talvenor
