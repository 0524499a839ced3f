#pragma once

#include "theme/ThemeDefinition.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <functional>

class QTimer;

namespace talvenor {

// The arc that turns inside the queue badge: 74 % of a circle, from 0.08 to 0.82 of its outline
// measured clockwise from the rightmost point, stroked with round caps and rotated clockwise.
// While animated its angle follows an absolute clock, so every spinner on screen turns in step
// whenever it was first drawn.
struct QueueBadgeSpinner {
    double lineWidth = 3.5;
    double inset = 7.5;
    bool isAnimated = false;
    double duration = 3.0;
    QColor color;

    // One clockwise turn every max(duration, 0.1) seconds of the clock `seconds`.
    static double angle(double seconds, double duration);
    void paint(QPainter &painter, const QRectF &frame, double angleDegrees) const;
};

// Finished dictations waiting to be processed: a round badge in the capsule's background colour
// with the spinner in its content colour. It shows no digits; the count is in its accessible
// name, which it has only while it can be seen. It turns only while looping animations are allowed, reduced motion is off and something
// waits, redrawing at most 30 times a second. Main thread only.
class QueueBadgeView : public QWidget {
    Q_OBJECT
public:
    // Seconds on an absolute clock; the system clock by default.
    using Clock = std::function<double()>;

    explicit QueueBadgeView(QWidget *parent = nullptr, Clock clock = {});

    void setFields(int count, const ThemeDefinition &theme, bool continuousAnimationsEnabled, bool reduceMotion);
    void setOpacity(double opacity);
    double opacity() const { return m_opacity; }
    bool isAnimated() const { return m_spinner.isAnimated; }
    double currentAngle() const;
    int count() const { return m_count; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTimer();
    void updateAccessibleName();

    Clock m_clock;
    int m_count = 0;
    QColor m_background;
    QueueBadgeSpinner m_spinner;
    double m_opacity = 1.0;
    QTimer *m_frameTimer = nullptr;
};

} // namespace talvenor
