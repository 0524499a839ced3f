#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <chrono>
#include <memory>

namespace talvenor {

class Clock;
class ClockTimer;
class OnboardingMotion;

// The dark, slowly drifting backdrop behind the onboarding pages. On ordinary pages only the
// right-hand preview column shows it; for the completion page it widens to the whole window. The
// drift is painted natively and stops under reduce motion and whenever the window is hidden,
// so an idle onboarding window spends next to nothing on it. Takes no clicks.
class OnboardingAmbientBackdrop : public QWidget {
    Q_OBJECT
public:
    static constexpr double kBaseWidth = 486;
    static constexpr std::chrono::milliseconds kWidenDuration{350};
    // The glows are soft and wander slowly (at most about ten points a second across the window's
    // height): one step a second reads as drift, and each step repaints the whole preview column,
    // so a resting window wakes for it only once a second.
    static constexpr std::chrono::milliseconds kDriftInterval{1000};

    struct Layout {
        QRectF leftSurface; // window background colour
        QRectF revealed;    // the backdrop itself, anchored to the right edge
    };
    // Values outside 0...1 are clamped, and one that is not a number counts as 0.
    static Layout layoutFor(const QRectF &bounds, double expansion);

    OnboardingAmbientBackdrop(Clock &clock, bool reduceMotion, QWidget *parent = nullptr);
    ~OnboardingAmbientBackdrop() override;

    void setFullWidth(bool isFullWidth);
    void setReduceMotion(bool reduceMotion);
    double expansion() const { return m_expansion; }
    bool isDrifting() const;
    Layout currentLayout() const { return layoutFor(QRectF(rect()), m_expansion); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setExpansion(double expansion);
    void updateDrift();
    // The glows as the drift stands now, drawn small; a repaint of something in front of the
    // backdrop (a sweep, a caret) reuses it and only a drift step draws it again.
    const QImage &glowImage();

    Clock &m_clock;
    std::unique_ptr<OnboardingMotion> m_widen;
    std::unique_ptr<ClockTimer> m_drift;
    bool m_reduceMotion;
    bool m_isFullWidth = false;
    double m_expansion = 0;
    QImage m_glowImage;
    bool m_isGlowStale = true;
};

} // namespace talvenor
