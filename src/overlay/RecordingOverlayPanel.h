#pragma once

#include "audio/AudioInputRouteRecords.h"
#include "overlay/CapsuleOverlayContent.h"
#include "overlay/OverlayMode.h"
#include "overlay/WaveformSpectrumConfig.h"
#include "platform/Clock.h"
#include "platform/ScreenLayout.h"
#include "session/CapsuleLook.h"
#include "session/QualityWaitStage.h"
#include "session/TranscriptionProgressModel.h"
#include "theme/ThemeRecord.h"
#include "theme/ThemeTokenResolution.h"

#include <QObject>
#include <QUuid>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace talvenor {

class AudioInputDeviceSettings;
class AudioLevelProvider;
class CompositingManager;
class OverlayStateProvider;
class PreferenceStore;
class RecordingOverlayContent;
class RecordingOverlayWindow;
class WaveformSpectrumDriver;
class WindowOpacityFade;

// The one floating capsule above the bottom of the screen the user works on, during and after
// every dictation. It is the view of the capsule's state and waveform frame, which its owner
// holds and hands it: it writes both, and its window's views draw them. It owns the spectrum
// driver behind the waveform and the timers that move the progress, refresh the waveform and
// dismiss the transient looks (hint, completed, failed). Its window never takes the focus. The
// program writes it only through `apply`, with the look its presenter publishes; what the user
// does on it, and a transient look's time running out, come back as signals. Every show
// operation starts a new presentation (a generation); scheduled work of an older one does
// nothing. The state's tap and hover callbacks are the panel's while it lives; it takes them
// back when it goes, as the state outlives it.
// Main thread only, except spectrumDriver().ingest, which the capture thread calls.
class RecordingOverlayPanel : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        // Times the progress, the waveform, the dismissals and the fades.
        Clock &clock;
        // What the capsule shows and the waveform's frame: written by the panel alone, drawn by
        // its views; both outlive the panel.
        OverlayStateProvider &state;
        AudioLevelProvider &levels;
        // The store the settings screen writes the completed capsule's display time to; 3 s without.
        PreferenceStore *preferences = nullptr;
        // The theme library: the first record with the state theme's id gives the capsule's images
        // and font. Unset: no images.
        std::function<QList<ThemeRecord>()> themeLibrary = {};
        // The user's microphone choices, which decide whether the microphone indicator shows.
        const AudioInputDeviceSettings *inputDeviceSettings = nullptr;
        std::function<ScreenLayout()> screens = &ScreenLayout::current;
        // The frame of the window holding the keyboard focus (Qt coordinates): the capsule goes on
        // its screen. None, or no function, places it on the main screen.
        std::function<std::optional<QRect>()> focusedWindowFrame = {};
        // The desktop's reduce-motion setting at creation: the capsule's views then show changes
        // at once. Later changes arrive through setReduceMotion.
        bool reduceMotion = false;
        // Whether fades can be seen: the display's one watcher.
        CompositingManager &compositing;
        // Receives the once-a-second waveform diagnostic line and a line for each look shown and
        // for the capsule gone.
        std::function<void(const QString &)> log = {};
    };

    explicit RecordingOverlayPanel(Dependencies dependencies, QObject *parent = nullptr);
    ~RecordingOverlayPanel() override;

    // ---- Presentation

    // The desktop's reduce-motion setting changed: the capsule shown now follows it at once.
    void setReduceMotion(bool reduceMotion);

    // Shows `look`: a new presentation number (or kind) starts the look afresh, a change within
    // one moves what it shows (microphone, badge, waiting text, progress).
    void apply(const CapsuleLook &look);
    // A level that passed the capture's gate, read from the microphone at `capturedAt`.
    void setWaveformLevel(float level, MonotonicTime capturedAt);

    // The analysis behind the waveform, fed the captured samples. Shared so a capture thread's
    // sink keeps it alive.
    const std::shared_ptr<WaveformSpectrumDriver> &spectrumDriver() const { return m_spectrumDriver; }

Q_SIGNALS:
    // The user tapped the transcribing capsule (to cancel), the completed one (to open its
    // text), the failed one (to retry) or the count of waiting results (to open them).
    void cancelTapped();
    void completedTapped();
    void retryTapped();
    void pendingResultsTapped();
    // A hint, completed or failed look went by itself, its time run out.
    void transientLookEnded();

private:
    static constexpr std::chrono::milliseconds kProgressInterval{100};
    static constexpr std::chrono::milliseconds kWaveformInterval{33};
    static constexpr double kFailedDisplaySeconds = 10;
    static constexpr double kDefaultCompletedDisplaySeconds = 3;

    // What the failed-style capsule stands for.
    enum class FailedCapsulePurpose { transcriptionRetry, pendingResults };

    void presentLook(const CapsuleLook &look);
    // Each step below starts its look with what `content` (the look's table row) shows.
    // Prepares the state of a new recording without animation: the microphone indicator, the
    // width reserved for it, and the queue count.
    void configureRecording(const CapsuleOverlayContent &content);
    // The recording capsule with the running waveform; fades in when hidden.
    void showRecording(const CapsuleOverlayContent &content);
    // The transcribing capsule; a click calls `cancel`.
    void showTranscribing(const CapsuleOverlayContent &content, std::function<void()> cancel);
    // The transcribing capsule of a dictation typed live and now finishing.
    void showLiveFinishing(const CapsuleOverlayContent &content, std::function<void()> cancel);
    // The completed capsule (`onTap` may be empty); hides itself after the chosen 3, 5 or 8 s.
    void showCompleted(const CapsuleOverlayContent &content, std::function<void()> onTap);
    // The failed capsule; a click retries once. Goes after a 10 s countdown that pauses while
    // the pointer rests on it.
    void showFailed(const CapsuleOverlayContent &content, std::function<void()> retry);
    // The count of results waiting to be opened; stays until replaced. Nothing for a count <= 0.
    void showPendingResults(const CapsuleOverlayContent &content, std::function<void()> open);
    // A hint, hiding itself after `autoHideSeconds`, staying without.
    void showHint(const CapsuleOverlayContent &content, std::optional<double> autoHideSeconds);
    // Fades the capsule out and resets it.
    void hide();

    void startProgressTimer();
    void beginStreamingProgress();
    void advanceStreamingProgress();
    // The answer streams while the progress keeps its value (no raise to the streaming floor).
    void switchProgressToStreaming();
    void finishProgress();
    // What the transcribing capsule of `sessionID` waits for; only the first dictation to report
    // after the last reset owns the display.
    void updateQualityWait(const QUuid &sessionID, std::optional<QualityWaitStage> stage,
                           std::optional<QString> messageKey);
    void stopQualityWait();
    // Configures the driver for m_isWhisperMode and starts it afresh.
    void applyWaveformMode();
    void startWaveformTimer();
    void resetPublishedLevel();
    // One waveform tick (the 1/30 s timer's work).
    void publishWaveformFrame();
    // Counts a level report captured at `captureTime` (none when unknown) and writes the
    // diagnostic line once a second.
    void logWaveformPerformance(std::optional<MonotonicTime> captureTime);
    // A level that passed the coordinator's gate, waiting for the next waveform tick.
    void setPendingAudioLevel(float level);

    static WaveformSpectrumConfig waveformConfiguration(bool isWhisperMode);

    void updateLook(const CapsuleLook &before, const CapsuleLook &look);
    void updateFrame(std::optional<OverlayMode> mode = std::nullopt);
    // The frames of these modes' looks (capsulePanelPlacement::lookFrame) on the screen the
    // capsule goes to, asking where that is once. The window holds the look's and the
    // recording's, and while shown keeps its frame from one look to the next.
    std::vector<std::optional<QRect>> framesFor(std::initializer_list<OverlayMode> modes) const;
    void beginPresentation(const OverlayMode &mode);
    void cancelFailedDismissal();
    void cancelDismissal();
    void publish(const OverlayMode &mode);
    void fadeInIfWasHidden(bool wasVisible);
    void scheduleTransientDismissal(double seconds);
    void scheduleFailedDismissal(double seconds);
    void handleFailedHover(bool hovering);
    void endTransientFeedback();
    void stopProgressTimer();
    void stopWaveformTimer();
    void advanceProgress();
    double completedDisplaySeconds() const;
    // The library's record of the theme with this id: its images and embedded font.
    std::optional<ThemeRecord> themeRecord(const QString &themeID) const;
    void setIgnoresMouseEvents(bool ignores);
    void log(const QString &line) const;
    void nameWindowAfterContent();

    Dependencies m_dependencies;
    Clock &m_clock;
    CapsuleLook m_look;
    // The recording look's waveform mode, read by each waveform tick.
    bool m_isWhisperMode = false;
    // A transient look hid itself: the hidden look that follows has nothing left to do.
    bool m_hidByItself = false;
    AudioLevelProvider &m_audioLevelProvider;
    OverlayStateProvider &m_overlayState;
    FailedCapsulePurpose m_failedPurpose = FailedCapsulePurpose::transcriptionRetry;
    std::unique_ptr<ClockTimer> m_progressTimer;
    std::optional<QUuid> m_qualityWaitSessionID;
    TranscriptionProgressModel m_progress;
    std::unique_ptr<ClockTimer> m_dismissTimer;
    int m_presentationGeneration = 0;
    // The time left before the failed capsule goes, and when it runs out while it runs.
    struct DismissalCountdown {
        double remaining = 0; // seconds
        std::optional<MonotonicTime> deadline;
    };
    DismissalCountdown m_failedCountdown;
    int m_failedDismissalGeneration = 0;
    std::shared_ptr<WaveformSpectrumDriver> m_spectrumDriver;
    std::unique_ptr<ClockTimer> m_waveformTimer;
    float m_pendingAudioLevel = 0;
    std::vector<float> m_latestSpectrum;
    bool m_hasPendingWaveformUpdate = false;
    MonotonicTime m_audioPerfWindowStart;
    int m_audioLevelUpdateCount = 0;
    int m_waveformFramePublishCount = 0;
    double m_maxMainThreadDelayMs = 0;
    // What the dismissal timer does when it fires, with the generation it was scheduled under.
    std::function<void()> m_dismissal;
    std::unique_ptr<RecordingOverlayWindow> m_window;
    WindowOpacityFade *m_fade = nullptr;
    RecordingOverlayContent *m_content = nullptr;
};

} // namespace talvenor
