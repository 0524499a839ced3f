#pragma once

#include "hotkey/RecordingHotkeyTriggerReducer.h"
#include "hotkey/RecordingHotkeyTypes.h"
#include "platform/Clock.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

// What drives the demo capsule's waveform while the hotkey is held: a preview clip.
class HotkeyDemoAudio {
public:
    virtual ~HotkeyDemoAudio() = default;
    // False when the clip cannot be played.
    virtual bool startPreview() = 0;
    virtual void stopPreview() = 0;
};

struct OnboardingHotkeyDemoState {
    enum class Phase { idle, recording, processing, retiring, revealing };

    Phase phase = Phase::idle;
    bool isSelected = false;
    bool isFocused = false;
    bool isEditingHotkey = false;
    bool isKeyPressed = false;
    bool hasCompleted = false;
    double duration = 0;
    QUuid generation = QUuid::createUuid();
    RecordingHotkeyTriggerReducer reducer;
    std::optional<MonotonicTime> startedAt;
    bool hasCompletionFeedback = false;

    // The instruction under the capsule, or none.
    std::optional<QString> actionLabelKey(RecordingHotkeyInteractionMode mode) const;
};

// The whole seconds the capsule shows for a take: halves away from zero, never below 0.
int hotkeyDemoShownSeconds(double duration);

// The demo capsule's own state, apart from the recording capsule's.
struct HotkeyDemoCapsuleState {
    bool isTranscribing = false;
    bool isVisible = false;
    double transcriptionProgress = 0;
    double audioDuration = 0;
};

// The simulated dictation of the onboarding hotkey page: the chosen hotkey starts a take whose
// capsule shows the preview clip's waveform, its release shows the elapsed seconds with a
// progress fill in twelve steps, then the capsule gives way to a success mark. Nothing is
// recorded or sent. Main thread only.
class OnboardingHotkeyDemoController : public QObject {
    Q_OBJECT
public:
    static constexpr int kProgressSteps = 12;
    static constexpr std::chrono::milliseconds kProgressStep{110};
    static constexpr std::chrono::milliseconds kRetireDelay{250};
    static constexpr std::chrono::milliseconds kRevealDelay{250};
    static constexpr std::chrono::milliseconds kSettleDelay{200};

    struct Dependencies {
        Clock &clock;
        HotkeyDemoAudio &audio;
        // Drops any keycap shown held.
        std::function<void()> clearKeycapFeedback;
    };

    explicit OnboardingHotkeyDemoController(Dependencies dependencies, QObject *parent = nullptr);
    ~OnboardingHotkeyDemoController() override;

    const OnboardingHotkeyDemoState &state() const { return m_state; }
    const HotkeyDemoCapsuleState &capsule() const { return m_capsule; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool reduceMotion() const { return m_reduceMotion; }

    void activate(bool focused, bool reduceMotion);
    void reset();
    void resetProgress();
    void setFocused(bool focused);
    void setEditingHotkey(bool editing);
    void handleKey(RecordingHotkeyPhysicalEvent event, RecordingHotkeyInteractionMode mode, RecordingHotkeyKind kind);
    void restart();
    void setReduceMotion(bool reduceMotion);
    void stop();

Q_SIGNALS:
    void changed();

private:
    enum class TimerStage { progress, retire, reveal, settle };

    void clearRun();
    void startPhaseTimer();
    void phaseTimerFired();
    void finishProcessingPhase(const QUuid &generation);
    void finishImmediately();

    Dependencies m_dependencies;
    OnboardingHotkeyDemoState m_state;
    HotkeyDemoCapsuleState m_capsule;
    std::optional<QString> m_errorMessage;
    bool m_reduceMotion = false;
    std::unique_ptr<ClockTimer> m_timer;
    TimerStage m_timerStage = TimerStage::progress;
    int m_progressCounter = 0;
};

} // namespace talvenor
