#pragma once

#include "core/EnumTable.h"

#include <QString>

namespace talvenor {

// The pipeline that produced a history row, stored as text in the row.
enum class RecordingProcessingMode {
    nativeASR,
    nativeASRWithLanguageEnhancement,
    promptedMultimodal,
    plainMultimodal,
};

inline constexpr EnumTable<RecordingProcessingMode, 4> kRecordingProcessingModeTable{{{
    {RecordingProcessingMode::nativeASR, "nativeASR"},
    {RecordingProcessingMode::nativeASRWithLanguageEnhancement, "nativeASRWithLanguageEnhancement"},
    {RecordingProcessingMode::promptedMultimodal, "promptedMultimodal"},
    {RecordingProcessingMode::plainMultimodal, "plainMultimodal"},
}}};

// The localisation key of the label the history shows for `mode`.
QString historyProcessingModeKey(RecordingProcessingMode mode);

} // namespace talvenor
