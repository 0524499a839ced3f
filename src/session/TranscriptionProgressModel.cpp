/*
 * Moves the progress by shares of the distance left to a ceiling, so the steps shrink as it nears.
 */
#include "session/TranscriptionProgressModel.h"

#include <algorithm>

namespace talvenor {

void TranscriptionProgressModel::tick()
{
    switch (stage) {
    case TranscriptionProgressStage::waitingForStream:
        // From 0 the first tick adds 0.6 * 0.015 = 0.009, the second 0.591 * 0.015, about 0.0089.
        if (value < kWaitingCeiling)
            value += (kWaitingCeiling - value) * kWaitingTickShare;
        break;
    case TranscriptionProgressStage::streaming:
        if (value < kStreamingCeiling)
            value += (kStreamingCeiling - value) * kStreamingTickShare;
        break;
    case TranscriptionProgressStage::finished:
        break;
    }
}

void TranscriptionProgressModel::beginStreaming()
{
    // The maximum keeps a value already above the floor, such as 0.8, from falling back.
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
