#pragma once

#include "core/EnumTable.h"

namespace talvenor {

// Where a processed dictation's text went, as a latency record names it.
enum class TranscriptionOutputTarget { directInsert, editorPanel };

inline constexpr EnumTable<TranscriptionOutputTarget, 2> kTranscriptionOutputTargetTable{{{
    {TranscriptionOutputTarget::directInsert, "directInsert"},
    {TranscriptionOutputTarget::editorPanel, "editorPanel"},
}}};

} // namespace talvenor
