#pragma once

#include "core/EnumTable.h"

#include <QString>

#include <optional>

namespace talvenor {

// The file format of an uploaded recording.
enum class AudioRequestFormat { wav, m4a };

inline constexpr EnumTable<AudioRequestFormat, 2> kAudioRequestFormatTable{{{
    {AudioRequestFormat::wav, "wav"},
    {AudioRequestFormat::m4a, "m4a"},
}}};

namespace audioRequestFormat {

QString rawValue(AudioRequestFormat format);

// The managed route follows the backend's preference (the cached "preferredAudioFormat" of the
// last entitlement: "m4a" in any letter case selects M4A); DashScope native recognition always
// takes M4A; everything else WAV.
AudioRequestFormat preferredForUpload(bool isManagedRoute, bool usesDashScopeNativeASR,
                                      const std::optional<QString> &cachedPreferredFormat);

} // namespace audioRequestFormat
} // namespace talvenor
