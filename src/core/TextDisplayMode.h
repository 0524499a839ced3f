#pragma once

#include "core/EnumTable.h"

namespace talvenor {

// Whether recognised text appears while the user speaks or only after the recording.
enum class TextDisplayMode { whileSpeaking, afterRecording };
// How eagerly segments are cut while speaking.
enum class TextDisplayFrequency { normal, aggressive };

inline constexpr EnumTable<TextDisplayMode, 2> kTextDisplayModeTable{{{
    {TextDisplayMode::whileSpeaking, "whileSpeaking"},
    {TextDisplayMode::afterRecording, "afterRecording"},
}}};

inline constexpr EnumTable<TextDisplayFrequency, 2> kTextDisplayFrequencyTable{{{
    {TextDisplayFrequency::normal, "normal"},
    {TextDisplayFrequency::aggressive, "aggressive"},
}}};

} // namespace talvenor
