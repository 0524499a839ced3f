#pragma once

#include "core/EnumTable.h"

namespace talvenor {

// The commands a spoken trigger phrase starts.
enum class VoiceCommandAction { translate, explain, reply };

inline constexpr EnumTable<VoiceCommandAction, 3> kVoiceCommandActionTable{{{
    {VoiceCommandAction::translate, "translate"},
    {VoiceCommandAction::explain, "explain"},
    {VoiceCommandAction::reply, "reply"},
}}};

// What post-processing did to a transcript; stored as its raw value.
enum class PostprocessAction { none, translate, explain };

inline constexpr EnumTable<PostprocessAction, 3> kPostprocessActionTable{{{
    {PostprocessAction::none, "none"},
    {PostprocessAction::translate, "translate"},
    {PostprocessAction::explain, "explain"},
}}};

} // namespace talvenor
