#pragma once

#include "history/RecordingDraft.h"

namespace talvenor {

struct SessionProcessingState;

// What a processed session leaves in history: the row of a first attempt, or the fields a
// retry from the capsule rewrites in the row the first attempt left. The speech model is
// named "omni:" for a prompted multimodal request and "asr:" otherwise; the language model
// ("llm:") only when a separate enhancement changed the text. A prompted multimodal text is
// the original (its enhancement was inline); otherwise the final text is the enhanced text
// unless it equals the transcript.
namespace sessionHistory {

RecordingDraft draft(const SessionProcessingState &state);
RecordingRetryFields retryFields(const SessionProcessingState &state);

} // namespace sessionHistory
} // namespace talvenor
