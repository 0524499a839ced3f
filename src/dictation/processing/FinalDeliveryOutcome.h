#pragma once

#include "insertion/InsertionResult.h"

namespace talvenor {

// What the delivery of a processed session's final text came to.
struct FinalDeliveryOutcome {
    // The write was verified, or nothing was to be written automatically (the text goes to the
    // result panel).
    bool delivered = false;
    InsertionResult result = InsertionResult::notInserted; // notInserted when nothing was tried
    // A text result made from this session replaces text in the target instead of adding to it.
    bool replacesInsertion = false;
};

} // namespace talvenor
