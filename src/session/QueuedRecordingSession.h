#pragma once

#include "core/NumeralNormalizationMode.h"
#include "core/TextDisplayMode.h"
#include "insertion/RecordingSessionSourceContext.h"
#include "core/TakeAudio.h"

#include <QUuid>

#include <memory>
#include <optional>

namespace talvenor {

class CapturedModelConfiguration;
class LiveTranscriptionDeliveryState;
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
    TakeAudio audio;
    double duration = 0;        // seconds
    float peakAudioLevel = 0;
    double releasedAtUptime = 0; // seconds since boot when queued
    RecordingSessionDelivery delivery = RecordingSessionDelivery::automatic;
    std::optional<QUuid> historyRecordingID;
    std::optional<RecordingSessionSourceContext> sourceContext;
    std::shared_ptr<TextInsertionTarget> insertionTarget;
    NumeralNormalizationMode numeralNormalizationMode = NumeralNormalizationMode::twoPassAI;
    // Taken when the capture started; later configuration changes do not reach a queued session.
    std::shared_ptr<const CapturedModelConfiguration> modelConfiguration;
    // The capture's segmentation session, when it was segmented; never set on a retry.
    std::optional<QUuid> accelerationID;
    // What live typing wrote while the user spoke; shared with the typing loop. Null when no live
    // typing ran, and on a retry.
    std::shared_ptr<LiveTranscriptionDeliveryState> liveDelivery;
    TextDisplayMode textDisplayMode = TextDisplayMode::afterRecording;
    bool characterByCharacterEnabled = false;

    // The copy a failed session is retried as: a new id, the same audio, context, numeral mode and
    // configuration, updating the history row already written; no segmentation or live typing.
    // Its text goes where the take's would have gone: the field that had the focus while nothing
    // was written into it yet, else the result panel.
    QueuedRecordingSession retryCopy(const std::optional<QUuid> &historyRowID) const;
};

} // namespace talvenor
