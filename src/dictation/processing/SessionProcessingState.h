#pragma once

#include "dictation/processing/SpeechRequestOutcome.h"
#include "insertion/InsertionResult.h"
#include "insertion/RecordingSessionSourceContext.h"
#include "insertion/TextInsertionTarget.h"
#include "postprocess/RecordingProcessingMode.h"
#include "providers/ContextLevel.h"
#include "providers/MultimodalConfig.h"
#include "session/QueuedRecordingSession.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace talvenor {

class AccelerationSession;
class FinalEnhancementGate;

// The working values of one queued session while it is processed, post-processed, delivered and
// concluded. Lives for one processing run; never stored.
struct SessionProcessingState {
    QueuedRecordingSession session;
    MultimodalConfig configuration;               // the session's captured configuration
    AccelerationSession *acceleration = nullptr; // the session's segmentation session, when registered
    bool enhancementEnabled = false;
    bool languageProcessing = false;
    RecordingProcessingMode mode = RecordingProcessingMode::plainMultimodal;
    RecordingProcessingMode historyMode = RecordingProcessingMode::plainMultimodal; // mode, except after the inline fallback
    RecordingSessionDelivery delivery = RecordingSessionDelivery::automatic;
    // No target, delivered to the result panel, or a target without a focused element.
    bool noWritableTarget = false;
    // How the capture of the session's target ended, also of one it then stands without.
    std::optional<TextInsertionTarget::CaptureOutcome> captureOutcome;
    std::optional<RecordingSessionSourceContext> sourceContext;
    QStringList glossary;
    ContextLevel contextLevel = ContextLevel::realtime;
    QString prompt; // empty for the modes that send none
    std::shared_ptr<FinalEnhancementGate> gate;

    // The speech outcome, transcription tags stripped.
    QString transcript;
    bool failed = false;
    std::optional<CloudRequestError> error;
    bool transcriptMissing = false;
    // Why the transcript is empty although no request failed (SpeechRequestOutcome).
    std::optional<CloudRequestError> emptyReason;

    bool inlineEnhanced = false;
    bool enhancementApplied = false;
    bool enhancementFailed = false;

    QString finalText;
    InsertionResult deliveryResult = InsertionResult::notInserted;
    bool replacesInsertion = false;
};

} // namespace talvenor
