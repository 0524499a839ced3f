#include "overlay/QueueBadgeView.h"

#include "core/LanguageManager.h"
#include "overlay/CapsuleAccessibility.h"
#include "overlay/CapsuleText.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace talvenor {

namespace {

constexpr int kBadgeFrameMilliseconds = 1000 / 30;
constexpr double kArcStart = 0.08;
constexpr double kArcEnd = 0.82;

double systemSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

double QueueBadgeSpinner::angle(double seconds, double duration)
{
    const double turn = std::max(duration, 0.1);
    double phase = std::fmod(seconds, turn);
    if (phase < 0)
        phase += turn;
    return phase / turn * 360.0;
}

void QueueBadgeSpinner::paint(QPainter &painter, const QRectF &frame, double angleDegrees) const
{
    const QRectF circle = frame.adjusted(inset, inset, -inset, -inset);
    if (circle.width() <= 0 || circle.height() <= 0)
        return;
    painter.save();
    painter.translate(frame.center());
    // Qt turns clockwise for positive angles on screen and counts arcs counter-clockwise.
    painter.rotate(angleDegrees);
    QPen pen(color, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(circle.translated(-frame.center()), int(std::round(-kArcStart * 360 * 16)),
                    int(std::round(-(kArcEnd - kArcStart) * 360 * 16)));
    painter.restore();
}

QueueBadgeView::QueueBadgeView(QWidget *parent, Clock clock)
    : QWidget(parent)
    , m_clock(clock ? std::move(clock) : Clock(&systemSeconds))
    , m_frameTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("capsule-queue-badge"));
    capsuleAccessibility::setRole(*this, QAccessible::StaticText);
    m_frameTimer->setInterval(kBadgeFrameMilliseconds);
    connect(m_frameTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void QueueBadgeView::setFields(int count, const ThemeDefinition &theme, bool continuousAnimationsEnabled,
                               bool reduceMotion)
{
    const QColor background = capsuleText::color(theme.capsule.background.color, theme);
    const QColor spinnerColor = capsuleText::color(theme.capsule.content, theme);
    const bool isAnimated = continuousAnimationsEnabled && !reduceMotion && count >= 1;
    // The capsule hands its fields on at every change of its state (each step of an editor
    // drag): what the badge does not show leaves it alone.
    const bool isUnchanged = count == m_count && background == m_background && spinnerColor == m_spinner.color
        && isAnimated == m_spinner.isAnimated;
    m_count = count;
    updateAccessibleName();
    if (isUnchanged)
        return;
    m_background = background;
    m_spinner.color = spinnerColor;
    m_spinner.isAnimated = isAnimated;
    updateTimer();
    update();
}

void QueueBadgeView::setOpacity(double opacity)
{
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    updateAccessibleName();
    update();
}

void QueueBadgeView::updateAccessibleName()
{
    // The badge stays in place while recording, fully transparent when nothing waits: a screen
    // reader must not announce what nobody can see.
    const QString name =
        m_opacity > 0 ? localizedString("overlay.queue_pending_count_fmt").arg(m_count) : QString();
    // Setting a name tells assistive technology it changed, even when it did not.
    if (name != accessibleName())
        setAccessibleName(name);
}

double QueueBadgeView::currentAngle() const
{
    return m_spinner.isAnimated ? QueueBadgeSpinner::angle(m_clock(), m_spinner.duration) : 0.0;
}

void QueueBadgeView::paintEvent(QPaintEvent *)
{
    if (m_opacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    painter.fillPath(circle, m_background);
    m_spinner.paint(painter, QRectF(rect()), currentAngle());
}

void QueueBadgeView::showEvent(QShowEvent *event)
{
    updateTimer();
    QWidget::showEvent(event);
}

void QueueBadgeView::hideEvent(QHideEvent *event)
{
    updateTimer();
    QWidget::hideEvent(event);
}

void QueueBadgeView::updateTimer()
{
    // A still or unseen badge costs nothing.
    const bool runs = m_spinner.isAnimated && isVisible();
    if (runs && !m_frameTimer->isActive())
        m_frameTimer->start();
    else if (!runs)
        m_frameTimer->stop();
}

} // namespace talvenor
