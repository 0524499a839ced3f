/*
 * Checks the waiting results one by one for the id; a duplicate is dropped, and the earlier result
 * keeps its text and place.
 */
#include "session/RecordingTextResultQueue.h"

#include <algorithm>

namespace talvenor {

void RecordingTextResultQueue::append(RecordingTextResult result)
{
    const bool waiting = std::ranges::any_of(pending, [&](const RecordingTextResult &r) { return r.id == result.id; });
    if (!waiting)
        pending.push_back(std::move(result));
}

} // namespace talvenor
