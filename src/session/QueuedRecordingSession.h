#pragma once

#include "insertion/RecordingSessionSourceContext.h"

#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace talvenor {

class TextInsertionTarget;

// Where the final text of a session goes.
enum class RecordingSessionDelivery {
    automatic,   // written into the application focused when recording started
    resultPanel, // shown in the result panel (a retry)
};

// One finished capture waiting for, or undergoing, processing. A plain value: a changed session
// is a new value; the insertion target is shared.
struct QueuedRecordingSession {
    QUuid id;
    std::vector<float> samples; // 16 kHz mono
    double duration = 0;        // seconds
    float peakAudioLevel = 0;
    double releasedAtUptime = 0; // seconds since boot when queued
    RecordingSessionDelivery delivery = RecordingSessionDelivery::automatic;
    std::optional<QUuid> historyRecordingID;
    std::optional<RecordingSessionSourceContext> sourceContext;
    std::shared_ptr<TextInsertionTarget> insertionTarget;

    // The copy a failed session is retried as: a new id, the same audio and context, delivered
    // to the result panel and updating the history row already written.
    QueuedRecordingSession retryCopy(const QUuid &historyRowID) const;
};

} // namespace talvenor
