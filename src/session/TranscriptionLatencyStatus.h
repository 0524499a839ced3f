#pragma once

#include "core/EnumTable.h"

namespace talvenor {

// How a processed dictation ended, as a latency record names it.
enum class TranscriptionLatencyStatus { success, failed };

inline constexpr EnumTable<TranscriptionLatencyStatus, 2> kTranscriptionLatencyStatusTable{{{
    {TranscriptionLatencyStatus::success, "success"},
    {TranscriptionLatencyStatus::failed, "failed"},
}}};

} // namespace talvenor
