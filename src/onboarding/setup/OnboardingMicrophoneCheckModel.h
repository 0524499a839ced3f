#pragma once

#include "onboarding/practice/OnboardingPracticePageModels.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace talvenor {

class Clock;
class ClockTimer;
class InputPermissionModel;
class MicrophoneCheck;
class WhisperModeSettings;

// What the microphone page shows of the live check and what its controls do: the lit meter
// segments, the hint after eight silent seconds of listening, whether Continue is open, and a
// restart for retry and for each whisper-mode change while the page is on screen.
class OnboardingMicrophoneCheckModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kNoInputHintDelay{8000};
    static constexpr int kSegmentCount = 16;

    struct Dependencies {
        MicrophoneCheck &check;
        InputPermissionModel &permissions;
        WhisperModeSettings &whisperMode;
        Clock &clock;
        // Sends onboarding back to the permissions step.
        std::function<void()> returnToPermissions;
    };

    explicit OnboardingMicrophoneCheckModel(Dependencies dependencies, QObject *parent = nullptr);
    ~OnboardingMicrophoneCheckModel() override;

    // 0 to 16 lit from the left while listening, 3 dB a segment from -60 dBFS; 0 otherwise.
    int litSegmentCount() const;
    bool showsNoInputHint() const;
    bool showsRecoveryActions() const;
    bool canContinue() const;
    bool isFailed() const;
    // The failure to show: the engine's message or the generic one.
    QString failureText() const;
    QString headline() const;
    bool isListening() const;
    bool isActive() const { return m_isActive; }

    void pageAppeared();
    void pageDisappeared();
    void restartMicrophoneCheck();
    void whisperModeChanged(bool enabled);

Q_SIGNALS:
    void changed();
    // Only litSegmentCount() may have moved.
    void levelChanged();

private:
    void checkChanged();
    void phaseChanged();

    Dependencies m_dependencies;
    std::unique_ptr<ClockTimer> m_waitForInput;
    OnboardingPracticePhase m_lastPhase;
    bool m_hasWaitedForInput = false;
    bool m_isActive = false;
};

} // namespace talvenor
