#pragma once

#include "platform/TextRange.h"

#include <QString>

namespace talvenor {

// What the service predicts a field holds after keyboard writes it could not read back yet.
// It holds only while nothing else can have touched the field: the interaction clock still
// shows the value read before those writes, and the target's window is still in front.
struct TextInputContinuityLease {
    qint64 interactionGeneration = 0;
    QString predictedBody;
    // Directly after the last typed piece, length 0.
    TextRange caretRange;
    // The span of predictedBody the service typed, contiguous pieces merged.
    TextRange insertedRange;
    bool operator==(const TextInputContinuityLease &) const = default;
};

} // namespace talvenor
