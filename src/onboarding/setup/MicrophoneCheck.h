#pragma once

#include "onboarding/practice/OnboardingPracticePageModels.h"

#include <QObject>
#include <QString>

#include <optional>

namespace talvenor {

class OnboardingPracticeService;

// The live microphone check the microphone page shows: capture from the preferred microphone
// without recording a take. Main thread only.
class MicrophoneCheck : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual OnboardingPracticePhase phase() const = 0;
    // The latest input level, a linear amplitude.
    virtual float level() const = 0;
    virtual bool hasDetectedInput() const = 0;
    // The device the running capture uses.
    virtual std::optional<QString> activeDeviceName() const = 0;
    virtual std::optional<QString> errorMessage() const = 0;

    // Starts the check from scratch: level and detection go back to zero.
    virtual void restart() = 0;
    // Ends the check as the page goes away.
    virtual void leave() = 0;

Q_SIGNALS:
    // The state changed (the level may have too).
    void changed();
    // Only level() moved: the meter is all there is to redraw.
    void levelChanged();
};

// The check run by the practice engine in its microphone mode.
class PracticeMicrophoneCheck final : public MicrophoneCheck {
    Q_OBJECT
public:
    explicit PracticeMicrophoneCheck(OnboardingPracticeService &practice, QObject *parent = nullptr);

    OnboardingPracticePhase phase() const override;
    float level() const override;
    bool hasDetectedInput() const override;
    std::optional<QString> activeDeviceName() const override;
    std::optional<QString> errorMessage() const override;
    void restart() override;
    void leave() override;

private:
    OnboardingPracticeService &m_practice;
};

} // namespace talvenor
