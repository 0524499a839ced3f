#pragma once

#include "core/EnumTable.h"

namespace talvenor {

// How a dictation's numbers reach the user: normalised locally (twoPassAI), or exactly as the
// speech service wrote them (transcriptionOnly).
enum class NumeralNormalizationMode { twoPassAI, transcriptionOnly };

inline constexpr EnumTable<NumeralNormalizationMode, 2> kNumeralNormalizationModeTable{{{
    {NumeralNormalizationMode::twoPassAI, "twoPassAI"},
    {NumeralNormalizationMode::transcriptionOnly, "transcriptionOnly"},
}}};

} // namespace talvenor
