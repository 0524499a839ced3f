#pragma once

#include "audio/AudioInputRouteRecords.h"
#include "session/QualityWaitStage.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace talvenor {

// What the recording capsule shows, as one value: the look with the payload it draws. A view
// applies it; a new `presentation` number restarts a look that is otherwise equal (a second
// completed capsule starts its own display time). Main thread only, like the capsule.
struct CapsuleLook {
    enum class Kind {
        hidden,
        recording,
        transcribing,
        liveFinishing, // the transcribing capsule of a take typed live while the user spoke
        completed,
        failed,
        pendingResults,
        hint,
    };
    // Where the transcribing capsule's progress bar stands in its take.
    enum class ProgressPhase {
        waiting,           // no piece of the answer yet: the bar creeps
        streaming,         // pieces arrive: the bar rose to its streaming floor
        streamingInPlace,  // recognised while the user spoke: streaming pace from where it stands
        finished,          // the processing ended: full
    };

    Kind kind = Kind::hidden;
    int presentation = 0;

    // Recording.
    bool isWhisperMode = false;
    // Room for the microphone indicator is kept, with what it says (pending until the route opens).
    bool showsMicrophoneIndicator = false;
    std::optional<RecordingMicrophoneIndicatorState> microphoneIndicator = {};
    // Takes waiting behind the recording one, shown as a badge (0: none).
    int queueCount = 0;

    // Transcribing and live finishing.
    QUuid sessionID = {};
    double durationSeconds = 0;
    ProgressPhase progress = ProgressPhase::waiting;
    // Pieces of the streamed answer that arrived; each one moves the bar a step.
    int streamedPieces = 0;
    // What the take waits for: a pipeline stage, or a waiting message by its key (one of the
    // two, or neither for the plain transcribing text).
    std::optional<QualityWaitStage> waitStage = {};
    std::optional<QString> waitMessageKey = {};

    // Completed, failed and hint: the text (the look's own when none).
    std::optional<QString> message = {};
    // Completed: a click opens the delivered text.
    bool opensResult = false;
    // Hint: hides after these seconds; none keeps it until replaced.
    std::optional<double> hintSeconds = {};

    // Pending results: how many wait to be opened.
    int pendingCount = 0;

    bool operator==(const CapsuleLook &) const = default;

    // Hint, completed and failed go by themselves after their time.
    bool isTransient() const { return kind == Kind::hint || kind == Kind::completed || kind == Kind::failed; }
    bool isTranscribing() const { return kind == Kind::transcribing || kind == Kind::liveFinishing; }
};

// One line naming the look and its payload, for diagnostics and test messages; the presentation
// number is left out.
QString describe(const CapsuleLook &look);

} // namespace talvenor
