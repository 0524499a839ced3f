#pragma once

#include "segmentation/SpeechSegment.h"
#include "transports/CloudRequestError.h"

#include <QString>

#include <optional>

namespace talvenor {

// One segment's outcome as live typing sees it: its recognised text (trimmed; empty for a segment
// without speech), or the failure after which no event follows.
struct AccelerationLiveSegmentEvent {
    enum class Kind { completed, failed };

    Kind kind = Kind::completed;
    SpeechSegment segment;
    QString text;                           // completed only
    std::optional<CloudRequestError> error; // failed only

    static AccelerationLiveSegmentEvent completed(SpeechSegment segment, QString text)
    {
        return {Kind::completed, std::move(segment), std::move(text), std::nullopt};
    }
    static AccelerationLiveSegmentEvent failed(SpeechSegment segment, CloudRequestError error)
    {
        return {Kind::failed, std::move(segment), {}, std::move(error)};
    }
};

} // namespace talvenor
