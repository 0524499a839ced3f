#pragma once

#include <QWidget>

#include <chrono>
#include <memory>

namespace talvenor {

class Clock;
class ClockTimer;
class OnboardingMotion;

// The thin bar under the onboarding header: fills to the share of steps done, animating each
// change, and while live sends a soft highlight along the fill once every two seconds. The
// highlight waits until the fill has had its entrance, and never returns once the onboarding
// window has closed. Timers run only while something moves.
class OnboardingAnimatedProgressBar : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFillDuration{450};
    static constexpr std::chrono::milliseconds kSweepCycle{2000};
    static constexpr int kHeight = 3;

    OnboardingAnimatedProgressBar(Clock &clock, bool reduceMotion, QWidget *parent = nullptr);
    ~OnboardingAnimatedProgressBar() override;

    void setProgress(double progress);
    void setSweepDuration(double seconds);
    void setActive(bool isActive);
    void setComplete(bool isComplete);
    void setReduceMotion(bool reduceMotion);
    void markWindowClosed();

    double displayedProgress() const { return m_displayedProgress; }
    bool isReady() const { return m_isReady; }
    double sweepPhase() const { return m_sweepPhase; }
    bool showsHighlight() const { return m_showsHighlight; }
    bool isSweepEnabled() const;

    QSize sizeHint() const override { return {200, kHeight}; }
    // The highlight at `phase` of its crossing over a fill this wide: it enters wholly left of
    // the fill (phase 0) and leaves wholly right of it (phase 1).
    static QRectF band(double fillWidth, double phase, int height);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyProgress();
    void enterProgress();
    void sweepEnabledMayHaveChanged();
    void startSweep();
    void resetHighlight();
    QRect bandRect(double phase) const;

    Clock &m_clock;
    std::unique_ptr<OnboardingMotion> m_fill;
    std::unique_ptr<OnboardingMotion> m_sweep;
    std::unique_ptr<ClockTimer> m_readyTimer;
    std::unique_ptr<ClockTimer> m_restTimer;
    bool m_reduceMotion;
    double m_displayedProgress = 0;
    bool m_isReady = false;
    bool m_isWindowClosed = false;
    double m_sweepPhase = 0;
    bool m_showsHighlight = false;
    double m_nextSweepDuration = 0.9;
    double m_progress = 0;
    bool m_isActive = false;
    bool m_isComplete = false;
    bool m_sweepsRunning = false;
};

} // namespace talvenor
