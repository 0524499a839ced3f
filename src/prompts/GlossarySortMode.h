#pragma once

#include "core/EnumTable.h"

namespace talvenor {

// How the glossary is listed and exported: newest first, or in letter groups A to Z and "#".
enum class GlossarySortMode { timeDesc, alphabetical };

// Stored texts: the case names.
inline constexpr EnumTable<GlossarySortMode, 2> kGlossarySortModeTable{{{
    {GlossarySortMode::timeDesc, "timeDesc"},
    {GlossarySortMode::alphabetical, "alphabetical"},
}}};

} // namespace talvenor
