#pragma once

#include <QString>

namespace talvenor {

// How sure a write into a captured field is of its outcome.
enum class InsertionResult {
    verified,             // the field reads back exactly as expected (or a replacement would not change it)
    retryable,            // nothing was written; the same live write may succeed a moment later
    provisional,          // keys were sent and a continuity lease predicts the field, or a
                          // non-live write was refused while such a prediction is unconfirmed
    eventsSentUnverified, // every key was sent but the field never read back as expected
    notInserted,          // nothing was written
    uncertain,            // the field may or may not hold the text; the target is marked uncertain
};

// The case name used in log lines.
QString insertionResultName(InsertionResult result);

// Whether the outcome still needs the user (the text may be missing or wrong in the field).
bool requiresAttention(InsertionResult result);

// Whether the text may or may not be in the field (a result made from it is marked uncertain).
bool leavesUncertainText(InsertionResult result);

} // namespace talvenor
