#pragma once

#include "segmentation/SpeechSegmentStream.h"

#include <QCoro/QCoroTask>

#include <vector>

namespace talvenor::testing {

// Every segment of the stream, once it has ended.
inline QCoro::Task<std::vector<SpeechSegment>> drain(SpeechSegmentStream &stream)
{
    std::vector<SpeechSegment> segments;
    while (auto segment = co_await stream.next())
        segments.push_back(std::move(*segment));
    co_return segments;
}

} // namespace talvenor::testing
