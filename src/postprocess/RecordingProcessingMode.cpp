/*
 * Appends the mode's stored text to a fixed prefix, as in "history.processing_mode.nativeASR".
 */
#include "postprocess/RecordingProcessingMode.h"

namespace talvenor {

QString historyProcessingModeKey(RecordingProcessingMode mode)
{
    return QStringLiteral("history.processing_mode.") + kRecordingProcessingModeTable.text(mode);
}

} // namespace talvenor
