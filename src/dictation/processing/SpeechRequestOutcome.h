#pragma once

#include "transports/CloudRequestError.h"

#include <QString>

#include <optional>

namespace talvenor {

// What the speech request of a queued session brought back. Failures travel inside: processing
// decides what a failure means for the user.
struct SpeechRequestOutcome {
    QString text; // on failure, what arrived before it (possibly empty)
    bool failed = false;
    std::optional<CloudRequestError> error; // present exactly when failed
    // The segmented session ended without any transcript; text is then empty.
    bool transcriptMissing = false;
    // The request did not fail, but its answer held nothing this program could read: why the
    // text is empty.
    std::optional<CloudRequestError> emptyReason;
};

} // namespace talvenor
