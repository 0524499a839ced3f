/*
 * Paints a microphone symbol with two dots whose opacities come from the state, a clock and a fade
 * between roles. setFields stores the state and starts or skips the fade; paintEvent then asks
 * shownDotOpacities() for the values of that moment. Two sources ask for repaints: the frame timer
 * while a dot pulses, and the fade animation while a role changes. Neither holds the pulse itself,
 * which is computed from the clock at each paint.
 */
#include "overlay/RecordingMicrophoneIndicatorView.h"

#include "audio/AudioInputDevice.h"
#include "core/LanguageManager.h"
#include "overlay/CapsuleAccessibility.h"
#include "overlay/CapsuleText.h"

#include <QDateTime>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace talvenor {

namespace {

constexpr int kPulseFrameMilliseconds = 1000 / 30;
constexpr int kRoleFadeMilliseconds = 160;
constexpr double kPulsePeriod = 0.9;

double microphoneClockSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

RecordingMicrophoneIndicatorView::RecordingMicrophoneIndicatorView(QWidget *parent, Clock clock)
    : QWidget(parent)
    , m_clock(clock ? std::move(clock) : Clock(&microphoneClockSeconds))
    , m_roleFade(new QVariantAnimation(this))
    , m_frameTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("capsule-microphone"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    capsuleAccessibility::setRole(*this, QAccessible::StaticText);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_frameTimer->setInterval(kPulseFrameMilliseconds);
    connect(m_frameTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_roleFade->setDuration(kRoleFadeMilliseconds);
    m_roleFade->setEasingCurve(QEasingCurve::InOutQuad);
    m_roleFade->setStartValue(0.0);
    m_roleFade->setEndValue(1.0);
    // The fade asks for its own repaints, so it also runs smoothly when the pulse timer is
    // stopped.
    connect(m_roleFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_roleBlend = value.toDouble();
        update();
    });
}

double RecordingMicrophoneIndicatorView::pulseOpacity(double seconds)
{
    // fmod keeps the sign of its input, so a negative clock value is shifted back into the range
    // from 0 to 1.
    double phase = std::fmod(seconds, kPulsePeriod) / kPulsePeriod;
    if (phase < 0)
        phase += 1;
    // The shift by a quarter turn starts the cycle at its dimmest: 0 s gives 0.35, 0.225 s gives
    // 0.675 and 0.45 s gives 1.0.
    return 0.35 + 0.65 * (std::sin(2 * std::numbers::pi * phase - std::numbers::pi / 2) + 1) / 2;
}

RecordingMicrophoneIndicatorView::DotOpacities
RecordingMicrophoneIndicatorView::dotOpacities(const RecordingMicrophoneIndicatorState &state, double live)
{
    if (state.isPending)
        return {};
    if (state.role == RecordingMicrophoneRole::preferred)
        return {live, kRestingOpacity};
    return {kRestingOpacity, live};
}

QString RecordingMicrophoneIndicatorView::label(const RecordingMicrophoneIndicatorState &state)
{
    if (state.isPending)
        return localizedString("overlay.microphone_indicator_pending");
    const QString device = shownInputDeviceName(state.deviceName);
    if (state.role == RecordingMicrophoneRole::preferred)
        return localizedString("overlay.microphone_indicator_preferred_fmt").arg(device);
    return localizedString("overlay.microphone_indicator_fallback_fmt").arg(device);
}

void RecordingMicrophoneIndicatorView::setFields(const RecordingMicrophoneIndicatorState &state, const QColor &color,
                                                 bool continuousAnimationsEnabled, bool reduceMotion)
{
    // All pending states count as one role, so a new role or device name while pending starts no
    // fade.
    const auto roleOf = [](const RecordingMicrophoneIndicatorState &s) { return s.isPending ? -1 : int(s.role); };
    const bool roleChanged = roleOf(state) != roleOf(m_state);
    if (roleChanged) {
        // Taken before m_state and m_roleBlend change, since it is computed from both. A fade
        // interrupted halfway thus continues from the opacities on screen instead of jumping.
        m_fadingFrom = shownDotOpacities();
        m_roleFade->stop();
    }
    m_state = state;
    m_color = color;
    m_continuousAnimationsEnabled = continuousAnimationsEnabled;
    m_reduceMotion = reduceMotion;
    if (roleChanged && !reduceMotion && isVisible()) {
        m_roleBlend = 0;
        m_roleFade->start();
    } else if (roleChanged) {
        // With reduced motion or while hidden, the blend goes straight to its end, which also
        // finishes a fade that was just stopped.
        m_roleBlend = 1;
    }
    setAccessibleName(label(state));
    updateTimer();
    update();
}

bool RecordingMicrophoneIndicatorView::pulses() const
{
    return m_continuousAnimationsEnabled && !m_reduceMotion && !m_state.isPending;
}

double RecordingMicrophoneIndicatorView::liveValue() const
{
    return m_continuousAnimationsEnabled && !m_reduceMotion ? pulseOpacity(m_clock()) : 1.0;
}

RecordingMicrophoneIndicatorView::DotOpacities RecordingMicrophoneIndicatorView::shownDotOpacities() const
{
    const DotOpacities target = dotOpacities(m_state, liveValue());
    if (m_roleBlend >= 1)
        return target;
    // The target is computed anew at each call, so the fade runs towards a dot that may already be
    // pulsing. From 0.25 to a live value of 1.0, a blend of 0.4 gives 0.25 + 0.75 * 0.4 = 0.55.
    return {m_fadingFrom.top + (target.top - m_fadingFrom.top) * m_roleBlend,
            m_fadingFrom.bottom + (target.bottom - m_fadingFrom.bottom) * m_roleBlend};
}

QSize RecordingMicrophoneIndicatorView::sizeHint() const
{
    const double side = capsuleSymbol::side(kSymbolPointSize);
    // Rounded up so that a fractional symbol size is not cut off in the fixed-size widget.
    return QSize(int(std::ceil(side + kSpacing + kDotSize)), int(std::ceil(side)));
}

void RecordingMicrophoneIndicatorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = capsuleSymbol::side(kSymbolPointSize);
    const QSize ideal = sizeHint();
    const QPointF origin((width() - ideal.width()) / 2.0, (height() - side) / 2.0);
    capsuleSymbol::paint(painter, QStringLiteral("mic.fill"), QRectF(origin, QSizeF(side, side)), m_color);
    const DotOpacities dots = shownDotOpacities();
    const double dotsLeft = origin.x() + side + kSpacing;
    // The two dots and their gap are 3 + 3 + 3 = 9 high, so the upper one starts 4.5 above the
    // symbol's middle.
    const double dotsTop = origin.y() + side / 2 - (2 * kDotSize + kDotSpacing) / 2;
    painter.setPen(Qt::NoPen);
    for (const auto &[top, opacity] : {std::pair{dotsTop, dots.top}, std::pair{dotsTop + kDotSize + kDotSpacing, dots.bottom}}) {
        QColor dot = m_color;
        // Scales the colour's own alpha instead of replacing it: a colour at 0.5 with a dot at
        // 0.25 is drawn at 0.125.
        dot.setAlphaF(float(m_color.alphaF() * opacity));
        painter.setBrush(dot);
        painter.drawEllipse(QRectF(dotsLeft, top, kDotSize, kDotSize));
    }
}

void RecordingMicrophoneIndicatorView::showEvent(QShowEvent *event)
{
    updateTimer();
    QWidget::showEvent(event);
}

void RecordingMicrophoneIndicatorView::hideEvent(QHideEvent *event)
{
    updateTimer();
    QWidget::hideEvent(event);
}

void RecordingMicrophoneIndicatorView::updateTimer()
{
    // Visibility counts here, so showEvent and hideEvent must both call this; otherwise a pulse
    // configured while hidden would not start on show.
    const bool runs = pulses() && isVisible();
    // Starting an active timer would restart its interval, and frequent setFields calls would keep
    // putting off the next frame.
    if (runs && !m_frameTimer->isActive())
        m_frameTimer->start();
    else if (!runs)
        m_frameTimer->stop();
}

} // namespace talvenor
