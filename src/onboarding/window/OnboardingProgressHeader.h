#pragma once

#include <QWidget>

class QLabel;

namespace talvenor {

class Clock;
class OnboardingAnimatedProgressBar;

// The strip above the onboarding pages: the product name, "step n of m" and the progress bar,
// whose highlight gets quicker from the first step to the last.
class OnboardingProgressHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 47;

    OnboardingProgressHeader(Clock &clock, bool reduceMotion, QWidget *parent = nullptr);

    void setPosition(int position, int count);
    void setActive(bool isActive);
    void setComplete(bool isComplete);
    void markWindowClosed();
    void retranslate();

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

private:
    QLabel *m_counter;
    OnboardingAnimatedProgressBar *m_bar;
    int m_position = 1;
    int m_count = 1;
};

} // namespace talvenor
