#pragma once

#include <QWidget>

#include <chrono>

class QGraphicsOpacityEffect;
class QLabel;

namespace talvenor {

class Clock;
class OnboardingAnimatedProgressBar;
class OnboardingMotion;

// The strip above the onboarding pages: the product name, "step n of m" and the progress bar,
// whose highlight gets quicker from the first step to the last. It comes and goes by fading and
// sliding 12 pt within its own frame, timed on the clock it is given.
class OnboardingProgressHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 47;
    static constexpr int kHiddenOffset = -12;
    static constexpr std::chrono::milliseconds kPresentDuration{250};

    OnboardingProgressHeader(Clock &clock, bool reduceMotion, QWidget *parent = nullptr);

    void setPosition(int position, int count);
    void setActive(bool isActive);
    void setComplete(bool isComplete);
    void markWindowClosed();
    void retranslate();
    // Shown: opaque in its place; hidden: transparent and 12 pt up, taking no clicks and hidden
    // from assistive technology. `animated` eases the change over 0.25 s (out as it comes, in as
    // it goes); otherwise it is made at once.
    void present(bool isShown, bool animated);
    bool isPresented() const { return m_isPresented; }
    double shownOpacity() const { return m_opacity; }
    double shownOffset() const { return m_offset; }

    OnboardingAnimatedProgressBar &bar() const { return *m_bar; }
    QString counterText() const;
    int position() const { return m_position; }
    int count() const { return m_count; }
    // The counter's format takes the position first and the count second.
    static QString formatCounter(const QString &format, int position, int count);

    // The share of the bar to fill; with fewer than two steps the position itself.
    static double progress(int position, int count);
    // 1.3 s on the first step down to 0.9 s on the last.
    static double sweepDuration(int position, int count);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showAt(double opacity, double offset);

    QWidget *m_strip;
    QGraphicsOpacityEffect *m_fade;
    OnboardingMotion *m_motion;
    bool m_isPresented = true;
    double m_opacity = 1;
    double m_offset = 0;
    QLabel *m_counter;
    OnboardingAnimatedProgressBar *m_bar;
    int m_position = 1;
    int m_count = 1;
};

} // namespace talvenor
