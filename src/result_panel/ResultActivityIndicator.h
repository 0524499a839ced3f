#pragma once

#include "ui/MotionSwitches.h"
#include "platform/Clock.h"

#include <QColor>
#include <QDateTime>
#include <QWidget>

#include <chrono>
#include <memory>

namespace talvenor {

// The spinner's rules. Pure.
namespace resultActivity {

inline constexpr int kSpokeCount = 8;
// The bright spoke moves on one spoke every eighth of a second: a turn a second.
inline constexpr std::chrono::milliseconds kStepInterval{125};

// The bright spoke at `seconds` of the wall clock, floor(max(t, 0) x 8) mod 8: every spinner on
// screen shows the same at the same time. 0 for a time that is not finite.
int phase(double seconds);
// The bright spoke drawn at `now`: 0, still, while motion is reduced or continuous animations are
// off; else the clock's.
int shownPhase(const MotionSwitches &motion, const QDateTime &now);
// How bright spoke `spoke` is drawn, as a factor of the colour's opacity, while `phase` is the
// bright one: 1 for it, down to 0.16 for the one just before it.
double spokeOpacity(int spoke, int phase);
// The time from `now` to the spinner's next step.
std::chrono::milliseconds untilNextStep(const QDateTime &now);

} // namespace resultActivity

// The result panel's eight-spoke activity spinner, in one colour. Its bright spoke follows the
// wall clock of the Clock it is given, so spinners shown at different times turn in step. It is
// redrawn at each step (at most eight times a second) only while it is shown and its motion
// switches let it move; otherwise it stands still at phase 0 and no timer runs. Main thread only.
class ResultActivityIndicator : public QWidget {
    Q_OBJECT
public:
    ResultActivityIndicator(Clock &clock, int diameter, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    void setMotion(MotionSwitches motion);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Arms the timer for the next step while the spinner turns, stops it otherwise.
    void followClock();

    Clock &m_clock;
    std::unique_ptr<ClockTimer> m_step;
    QColor m_color;
    MotionSwitches m_motion;
    // Between a show and a hide event: a minimised window leaves its children visible.
    bool m_isShown = false;
};

} // namespace talvenor
