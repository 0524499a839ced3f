#pragma once

#include "onboarding/practice/OnboardingAttentionState.h"

#include <QWidget>

#include <memory>

class QPushButton;

namespace talvenor {

class Clock;
class ClockTimer;
class OnboardingMotion;

// Wraps the Continue button: while it can be used, a band sweeps across it every three seconds
// (a half-second pass, then a pause). Every start and stop takes a new generation, so a pass or
// pause of an older run never touches the band. Reduce motion shows no band at all.
class OnboardingAttentionButton : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPassDuration{500};
    static constexpr std::chrono::milliseconds kPauseDuration{2500};

    OnboardingAttentionButton(Clock &clock, QPushButton *button, bool reduceMotion, QWidget *parent = nullptr);
    ~OnboardingAttentionButton() override;

    QPushButton *button() const { return m_button; }

    void setAttentionEnabled(bool isEnabled);
    void setPageReady(bool isPageReady);
    void setReduceMotion(bool reduceMotion);
    // Once the onboarding window closes the band never comes back.
    void markWindowClosed();
    void stopHighlight();

    const OnboardingAttentionState &state() const { return m_state; }
    double sweepPhase() const { return m_sweepPhase; }
    bool showsSweep() const { return m_showsSweep; }

Q_SIGNALS:
    // The button was pressed; the band is already gone.
    void triggered();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Request {
        bool enabled = false;
        bool reduceMotion = false;
        bool operator==(const Request &) const = default;
    };
    class Overlay;

    Request request() const;
    void requestMayHaveChanged();
    void restart();
    void startPass(int generation);
    bool ownsBand(int generation) const;
    void resetBand();

    QPushButton *m_button;
    Overlay *m_overlay;
    std::unique_ptr<OnboardingMotion> m_pass;
    std::unique_ptr<ClockTimer> m_pause;
    OnboardingAttentionState m_state;
    Request m_runningRequest;
    bool m_hasRun = false;
    bool m_isEnabled = false;
    bool m_isPageReady = false;
    bool m_reduceMotion;
    bool m_isWindowClosed = false;
    double m_sweepPhase = 0;
    bool m_showsSweep = false;
};

} // namespace talvenor
