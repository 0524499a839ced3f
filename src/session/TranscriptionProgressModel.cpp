#include "session/TranscriptionProgressModel.h"

#include <algorithm>

namespace talvenor {

void TranscriptionProgressModel::beginStreaming()
{
    value = std::max(value, kStreamingFloor);
    stage = TranscriptionProgressStage::streaming;
}

void TranscriptionProgressModel::advance()
{
    if (stage != TranscriptionProgressStage::finished && value < kStreamingCeiling)
        value += (kStreamingCeiling - value) * kStepShare;
}

void TranscriptionProgressModel::finish()
{
    value = 1.0;
    stage = TranscriptionProgressStage::finished;
}

} // namespace talvenor
