#pragma once

#include "session/RecordingTextResult.h"

#include <vector>

namespace talvenor {

// Text results in arrival order, at most one per id.
struct RecordingTextResultQueue {
    std::vector<RecordingTextResult> pending;

    // Adds the result at the end unless one with its id is already waiting.
    void append(RecordingTextResult result);
};

} // namespace talvenor
