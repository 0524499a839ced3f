#pragma once

#include "audio/AudioInputRouteRecords.h"
#include "platform/Clock.h"
#include "session/QualityWaitStage.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <span>

namespace talvenor {

// The recording capsule as the dictation drives it; the composition root supplies the panel
// behind it. Main thread only.
class RecordingCapsule {
public:
    virtual ~RecordingCapsule() = default;

    // Hides again after `seconds` unless `persistent` (it then stays until replaced).
    virtual void showHint(const QString &message, double seconds, bool persistent) = 0;
    // A recording is about to start: the capsule prepares its state for it without showing it,
    // with room for the microphone indicator and its first value when `showsIndicator`.
    virtual void prepareRecording(std::optional<RecordingMicrophoneIndicatorState> indicator,
                                  bool showsIndicator) = 0;
    // The capture opened the microphone `deviceName`: the indicator names it, if it is shown.
    virtual void resolveMicrophoneIndicator(const QString &deviceName, AudioInputRouteSource source) = 0;
    virtual void clearMicrophoneIndicator() = 0;
    virtual void showRecording(bool whisperMode) = 0;
    // The session being processed, `duration` seconds long; `cancel` ends the whole queue.
    virtual void showTranscribing(double duration, std::function<void()> cancel) = 0;
    // The transcribing capsule of a session whose text was typed while the user spoke; answers
    // the presentation that endTranscribing ends.
    virtual int showLiveFinishing(std::function<void()> cancel) = 0;
    // The session of `presentation` ended: its capsule completes and goes, unless another look
    // replaced it meanwhile.
    virtual void endTranscribing(int presentation) = 0;
    // What the transcribing capsule of `sessionID` waits for: a pipeline stage, or a waiting
    // message by its key (one of the two, or neither for the plain transcribing text).
    virtual void updateQualityWait(const QUuid &sessionID, std::optional<QualityWaitStage> stage,
                                   std::optional<QString> messageKey) = 0;
    // The first piece of the processed session's streamed answer arrived: the progress leaves
    // its waiting phase (TranscriptionProgressModel::beginStreaming).
    virtual void beginStreamingProgress() = 0;
    // A piece of that answer arrived (TranscriptionProgressModel::advance).
    virtual void advanceStreamingProgress() = 0;
    // The processed session's text was already recognised piece by piece while the user spoke:
    // the progress moves on at the streaming pace from where it stands, without the raise of
    // beginStreamingProgress.
    virtual void switchProgressToStreaming() = 0;
    // The processing of the shown session ended: the progress stops, full.
    virtual void finishProgress() = 0;
    // The completed look, full progress, with an optional message; `onTap` (may be empty) runs
    // when the user clicks it. Hides by itself.
    virtual void showCompleted(std::optional<QString> message, std::function<void()> onTap) = 0;
    // The failed look with the message (the look's own text when none) and a retry on click.
    virtual void showFailed(std::optional<QString> message, std::function<void()> retry) = 0;
    // For a `count` above 0, the capsule says that many text results wait to be opened; `open`
    // runs when the user clicks it. It stays until another look replaces it.
    virtual void showPendingResults(int count, std::function<void()> open) = 0;
    // A hint, completed or failed capsule is on screen: feedback a waiting result must not
    // replace. When it goes by itself the dictation is asked to present its results again.
    virtual bool hasTransientFeedback() const = 0;
    virtual void hide() = 0;
    virtual void setQueueCount(int count) = 0;
    // A level that passed the 30-a-second gate, read from the microphone at `capturedAt`.
    virtual void setWaveformLevel(float level, MonotonicTime capturedAt) = 0;
    // Where the capture thread hands every captured block for the waveform. Asked on the main
    // thread as a capture starts; the function it returns runs on the capture thread.
    virtual std::function<void(std::span<const float>)> waveformSampleSink() = 0;
};

} // namespace talvenor
