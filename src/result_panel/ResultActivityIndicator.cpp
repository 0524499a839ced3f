/*
 * Draws a spinner whose position is computed from the wall clock rather than counted up, so a late
 * tick cannot make it drift. The phase functions turn a time into a bright spoke and the other
 * spokes' opacities, and paintEvent asks them afresh at each repaint. Show, hide and motion
 * changes go through followClock, which arms the timer for one step; each time-out repaints and
 * arms it again.
 */
#include "result_panel/ResultActivityIndicator.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace talvenor {

int resultActivity::phase(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    // At 2.3 s: 2.3 x 8 = 18.4, floored to 18, and 18 mod 8 = 2. The remainder is taken in
    // floating point because eight times the epoch seconds would overflow an int.
    return int(std::fmod(std::floor(std::max(seconds, 0.0) * kSpokeCount), kSpokeCount));
}

// Seconds since the Unix epoch: any epoch a whole number of seconds away gives the same phase.
int resultActivity::shownPhase(const MotionSwitches &motion, const QDateTime &now)
{
    if (!motion.continuousAnimationsEnabled || motion.reduceMotion)
        return 0;
    // An invalid time becomes NaN, which phase maps to 0.
    return phase(now.isValid() ? double(now.toMSecsSinceEpoch()) / 1000.0 : std::numeric_limits<double>::quiet_NaN());
}

double resultActivity::spokeOpacity(int spoke, int phase)
{
    // By the spoke's distance behind the bright one.
    static constexpr std::array<double, kSpokeCount> kFade{1.0, 0.84, 0.68, 0.52, 0.4, 0.3, 0.22, 0.16};
    // For spoke 1 and phase 6, -5 % 8 is -5 in C++; adding 8 gives index 3, so 0.52.
    return kFade[std::size_t(((spoke - phase) % kSpokeCount + kSpokeCount) % kSpokeCount)];
}

std::chrono::milliseconds resultActivity::untilNextStep(const QDateTime &now)
{
    const qint64 step = kStepInterval.count();
    // The second remainder keeps times before 1970 in range. With 1300 ms, 50 ms of the step have
    // passed and 75 remain; on an exact boundary the wait is a full 125, never 0.
    const qint64 intoStep = ((now.toMSecsSinceEpoch() % step) + step) % step;
    return std::chrono::milliseconds(step - intoStep);
}

ResultActivityIndicator::ResultActivityIndicator(Clock &clock, int diameter, QWidget *parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_step(clock.createTimer(this))
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_step.get(), &ClockTimer::timedOut, this, [this] {
        update();
        followClock();
    });
}

void ResultActivityIndicator::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ResultActivityIndicator::setMotion(MotionSwitches motion)
{
    if (motion == m_motion)
        return;
    m_motion = motion;
    // Reads m_motion, so the new switches must be stored before this call.
    followClock();
    update();
}

void ResultActivityIndicator::followClock()
{
    // Armed for the wall clock's next step rather than every 125 ms from the show, so that the
    // redraw comes as the phase changes.
    if (m_motion.allowsMotion(m_isShown))
        m_step->start(resultActivity::untilNextStep(m_clock.wallNow()));
    else
        m_step->stop();
}

void ResultActivityIndicator::paintEvent(QPaintEvent *)
{
    const int phase = resultActivity::shownPhase(m_motion, m_clock.wallNow());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The spokes are laid out in a square of 16 units; a diameter of 32 gives a scale of 2.
    const double scale = std::min(width(), height()) / 16.0;
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(scale, scale);
    painter.setPen(Qt::NoPen);
    for (int spoke = 0; spoke < resultActivity::kSpokeCount; ++spoke) {
        QColor color = m_color;
        color.setAlphaF(float(m_color.alphaF() * resultActivity::spokeOpacity(spoke, phase)));
        painter.save();
        painter.rotate(spoke * 45.0);
        painter.setBrush(color);
        // Spans 2.75 to 7.75 units above the centre, just inside the radius of 8; the rotation
        // carries it clockwise to its place.
        painter.drawRoundedRect(QRectF(-1, -5.25 - 2.5, 2, 5), 1, 1);
        painter.restore();
    }
}

void ResultActivityIndicator::showEvent(QShowEvent *event)
{
    m_isShown = true;
    followClock();
    QWidget::showEvent(event);
}

void ResultActivityIndicator::hideEvent(QHideEvent *event)
{
    m_isShown = false;
    followClock();
    QWidget::hideEvent(event);
}

} // namespace talvenor
