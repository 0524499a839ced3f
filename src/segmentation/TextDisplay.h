#pragma once

#include "core/EnumTable.h"

namespace talvenor {

class PreferenceStore;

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

// The stored display mode of the standard store. A missing or unknown value is derived once from
// the settings of earlier versions and written back; the older keys are left in place.
TextDisplayMode storedTextDisplayMode(PreferenceStore &standardStore);
// The stored frequency; anything but "aggressive" is normal. Never writes.
TextDisplayFrequency storedTextDisplayFrequency(const PreferenceStore &standardStore);

} // namespace talvenor
