#pragma once

#include "overlay/FailedDismissalCountdown.h"
#include "overlay/TranscribingStatus.h"
#include "session/TranscriptionProgressModel.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

namespace talvenor {

struct CapsuleRow;
class CapsuleSurface;
class Clock;
class ClockTimer;
class PanelTranslucency;
class PreferenceStore;

// The recording capsule near the bottom of the screen. It shows hints; the transcribing look
// (the recording's length, the step being waited for or a rotating waiting message, a progress
// filling the capsule, and a click to cancel); the completed look (a click opens the result),
// which goes by itself; the failed look (a click retries), which goes by itself unless the
// pointer rests on it; and, in the failed look's style, the results waiting to be opened. The
// recording look joins with the capsule's own screens.
// Main thread only.
class RecordingOverlayPanel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kProgressInterval{100};
    static constexpr std::chrono::seconds kFailedDisplayDuration{10};
    static constexpr std::chrono::seconds kDefaultCompletedDisplayDuration{3};

    enum class Look { none, hint, transcribing, completed, failed, pendingResults };

    // `clock` times the progress and the dismissals (the system clock when null). The completed
    // capsule's display time is read from `preferences` each time it shows (3 s without them).
    explicit RecordingOverlayPanel(Clock *clock = nullptr, PreferenceStore *preferences = nullptr,
                                   QObject *parent = nullptr);
    ~RecordingOverlayPanel() override;

    // Hides again after `seconds` unless `persistent`.
    virtual void showHint(const QString &message, double seconds, bool persistent);
    // The capsule of the session being processed, `durationSeconds` long, with no wait shown
    // and the progress starting from 0. While it shows, the pointer over it offers to cancel and
    // a click calls `cancel`.
    virtual void showTranscribing(double durationSeconds, std::function<void()> cancel);
    // The transcribing capsule of a dictation whose text was typed while speaking and is now
    // being finished: it says so in place of a length, and its progress streams from the start.
    // Returns the presentation's generation, for endTranscribing.
    quint64 showLiveFinishing(std::function<void()> cancel);
    // Completes and hides the capsule shown by showLiveFinishing of `generation`, when it is
    // still the one on screen; nothing otherwise.
    void endTranscribing(quint64 generation);
    bool isLiveFinishing() const { return m_isLiveFinishing; }
    // What the transcribing capsule of `sessionID` waits for; ignored in any other look, and
    // for another session than the first to report since the capsule was shown.
    virtual void updateQualityWait(const QUuid &sessionID, std::optional<QualityWaitStage> stage,
                                   std::optional<QString> messageKey);

    // (Re)starts the beat that moves the progress on every kProgressInterval.
    void startProgressTimer();
    // The streamed answer started: the progress jumps to at least 0.6 and creeps toward 0.95.
    void beginStreamingProgress();
    // A further piece of the answer arrived.
    void advanceStreamingProgress();
    // The processing is complete: the progress stops, full, and the wait is no longer shown.
    void finishProgress();

    // The completed capsule, with `message` or the invitation to click and edit; a click calls
    // `onTap` when there is one. It goes by itself after the chosen display time (3, 5 or 8 s).
    virtual void showCompleted(std::optional<QString> message, std::function<void()> onTap);
    // The failed capsule. It reads as failed, and offers to retry while the pointer is over
    // it; `message` is the detail, shown as its tooltip. A click calls `retry` once. It goes
    // after kFailedDisplayDuration, a countdown that pauses while the pointer rests on it.
    virtual void showFailed(std::optional<QString> message, std::function<void()> retry);
    // For a `count` above 0, the failed-style capsule saying that many results wait to be
    // opened; a click calls `open` once. It stays until another look replaces it. Nothing at all
    // for a count of 0 or less.
    void showPendingResults(int count, std::function<void()> open);
    // Hides the capsule and drops its pending timers and actions.
    virtual void hide();

    bool isVisible() const;
    Look look() const { return m_look; }
    bool isTranscribing() const { return m_look == Look::transcribing; }
    // A hint, completed or failed capsule is on screen: feedback that a waiting result must not
    // replace.
    bool hasTransientFeedback() const { return m_hasTransientFeedback; }
    // The line the capsule shows.
    QString text() const;
    // The capsule's progress: the stage and value of the transcription, and the value the
    // capsule stands for (full once completed, empty once failed).
    const TranscriptionProgressModel &progressModel() const { return m_progress; }
    double transcriptionProgress() const { return m_transcriptionProgress; }
    bool isProgressTimerActive() const;
    // The part of the capsule the progress fills on screen; none when no fill is drawn.
    std::optional<double> drawnProgress() const;
    // Grows at every show and hide; endTranscribing ends only the presentation it names.
    quint64 generation() const { return m_generation; }

    std::function<void()> onTransientFeedbackEnded;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CapsuleSurface *window();
    // Every show starts afresh: pending dismissals and actions lapse and no wait is carried over.
    void beginPresentation(Look look);
    // A new look fits its text; a line changing within one look only grows the capsule, so the
    // capsule never shrinks from under the pointer and flickers between hover and its line.
    enum class Sizing { fit, growOnly };
    void present(const CapsuleRow &row, Sizing sizing);
    // The transcribing look afresh: the recording's length, or `message` in its place.
    void presentTranscribing(double durationSeconds, std::optional<QString> message, std::function<void()> cancel);
    void presentTranscribingLine(Sizing sizing);
    void presentFailedRow(Sizing sizing);
    void publishProgress(double value);
    void setTranscribingHover(bool hovering);
    void handleFailedHover(bool hovering);
    void scheduleDismissal(std::chrono::milliseconds delay);
    // A transient capsule's time ran out: it goes, and whoever waits for it hears so.
    void endTransientFeedback();
    void cancelFailedDismissal();
    void retryFailed();
    void openPendingResults();
    std::chrono::seconds completedDisplayDuration() const;

    Clock &m_clock;
    PreferenceStore *m_preferences = nullptr;
    QPointer<CapsuleSurface> m_window;
    PanelTranslucency *m_translucency = nullptr;
    std::unique_ptr<ClockTimer> m_progressTimer;
    std::unique_ptr<ClockTimer> m_dismissTimer;
    quint64 m_generation = 0;
    Look m_look = Look::none;
    bool m_hasTransientFeedback = false;
    bool m_isLiveFinishing = false;
    TranscribingStatus m_transcribingStatus;
    TranscriptionProgressModel m_progress;
    double m_transcriptionProgress = 0;
    std::function<void()> m_cancelTranscription;
    std::function<void()> m_completedTapped;
    std::function<void()> m_failedTapped;
    bool m_isFailedHovered = false;
    int m_pendingResultCount = 0;
    FailedDismissalCountdown m_failedCountdown;
};

} // namespace talvenor
