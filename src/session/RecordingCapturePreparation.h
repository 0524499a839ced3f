#pragma once

#include "core/NumeralNormalizationMode.h"
#include "core/TextDisplayMode.h"

#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace talvenor {

class CapturedModelConfiguration;
class LiveTranscriptionDeliveryState;
class LiveTyping;
class TextInsertionTarget;

// What a recording's start decided beyond the microphone: the configuration it keeps, how its
// text is shown, its segmentation session and its live typing.
struct RecordingCaptureSetup {
    std::shared_ptr<const CapturedModelConfiguration> modelConfiguration;
    TextDisplayMode textDisplayMode = TextDisplayMode::whileSpeaking;
    bool characterByCharacterEnabled = false;
    std::optional<QUuid> accelerationID;
    // The id the take's audio is journalled under while it is captured; the queued take keeps it.
    std::optional<QUuid> takeID;
    std::shared_ptr<LiveTranscriptionDeliveryState> liveDelivery; // with its segment reader running
    // Called on the audio thread for every captured block while the sample queue is open; null
    // when the recording is neither segmented nor journalled.
    std::function<void(const std::vector<float> &)> appendSamples;
};

// The part of a recording's start and end that belongs to transcription: it takes the
// configuration, starts the segmentation session and live typing and keeps the take's journal,
// releases the session's audio and completes the journal at stop, and cancels both when the take
// is dropped. The dictation's controller calls it; the dictation
// pipeline implements it. Main thread, except the sample hand-off.
class RecordingCapturePreparation {
public:
    virtual ~RecordingCapturePreparation() = default;

    // After the target was captured (null when there is none); a live state types through
    // `liveTyping`.
    virtual RecordingCaptureSetup prepare(LiveTyping &liveTyping, const std::shared_ptr<TextInsertionTarget> &target) = 0;
    // The capture stopped and its sample queue is closed: the rest of the audio is the tail of
    // its segmentation session, and the journal of its take is complete. Each id as the setup gave it.
    virtual void release(const std::optional<QUuid> &accelerationID, const std::optional<QUuid> &takeID) = 0;
    // The session stops and is forgotten; with `takeID`, the take is dropped at its capture and
    // what its journal kept goes too.
    virtual void cancel(const std::optional<QUuid> &accelerationID, const std::optional<QUuid> &takeID) = 0;
    // The numeral mode of a session queued now.
    virtual NumeralNormalizationMode numeralNormalizationMode() const = 0;
};

} // namespace talvenor
