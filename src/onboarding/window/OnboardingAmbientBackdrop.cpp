/*
 * Paints a plain window-coloured area on the left and a dark area with drifting glows on the
 * right, with one expansion value from 0 to 1 deciding where they meet. A motion animates that
 * value when the full width is switched, while a repeating timer marks the cached glow image stale
 * and asks for a repaint. The glows themselves are drawn only inside paintEvent, from the clock's
 * current time. Visibility and reduce motion together decide whether the drift timer runs.
 */
#include "onboarding/window/OnboardingAmbientBackdrop.h"

#include "onboarding/window/OnboardingMotion.h"
#include "platform/Clock.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace talvenor {
namespace {

const QColor &backdropColour()
{
    static const QColor colour(5, 5, 5);
    return colour;
}

struct Glow {
    QPointF anchor; // share of the revealed area
    double radius;  // share of its height
    QColor colour;
    double periodSeconds;
};

constexpr double kGlowDrift = 0.08;
constexpr double kGlowScale = 4.0;

} // namespace

// Works out the split from the right edge. With bounds 1086 wide starting at 0 and an expansion of
// 0.5, the visible width is (1086 - 486) * 0.5 + 486 = 786, so the left surface covers 0 to 300.
// Bounds narrower than kBaseWidth are revealed entirely at any expansion.
OnboardingAmbientBackdrop::Layout OnboardingAmbientBackdrop::layoutFor(const QRectF &bounds, double expansion)
{
    // The test for NaN comes first because std::clamp would pass a NaN through.
    const double e = std::isnan(expansion) ? 0.0 : std::clamp(expansion, 0.0, 1.0);
    const double baseWidth = std::min(bounds.width(), kBaseWidth);
    const double visibleWidth = (bounds.width() - baseWidth) * e + baseWidth;
    const double maskLeft = bounds.right() - visibleWidth;
    return {.leftSurface = QRectF(bounds.left(), bounds.top(), maskLeft - bounds.left(), bounds.height()),
            .revealed = QRectF(maskLeft, bounds.top(), visibleWidth, bounds.height())};
}

OnboardingAmbientBackdrop::OnboardingAmbientBackdrop(Clock &clock, bool reduceMotion, QWidget *parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_widen(std::make_unique<OnboardingMotion>(clock))
    , m_drift(clock.createTimer(this))
    , m_reduceMotion(reduceMotion)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Promises Qt that every requested pixel gets painted. paintEvent keeps this by filling both
    // halves of the layout, which share one edge.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    connect(m_drift.get(), &ClockTimer::timedOut, this, [this] {
        // The tick only invalidates; the image is rebuilt by the next paint, and the left surface
        // needs no repaint.
        m_isGlowStale = true;
        update(currentLayout().revealed.toAlignedRect());
    });
}

OnboardingAmbientBackdrop::~OnboardingAmbientBackdrop() = default;

void OnboardingAmbientBackdrop::setFullWidth(bool isFullWidth)
{
    if (isFullWidth == m_isFullWidth)
        return;
    m_isFullWidth = isFullWidth;
    const double target = isFullWidth ? 1.0 : 0.0;
    // Nobody would see the animation while hidden, so the value jumps. Any running motion is
    // stopped first, or its next frame would overwrite the target.
    if (m_reduceMotion || !isVisible()) {
        m_widen->stop();
        setExpansion(target);
        return;
    }
    // Starting from the current expansion rather than from 0 or 1 lets a change of direction
    // midway continue without a jump.
    const double from = m_expansion;
    m_widen->start(kWidenDuration,
                   [this, from, target](double t) { setExpansion(from + (target - from) * OnboardingMotion::easeInOut(t)); });
}

void OnboardingAmbientBackdrop::setReduceMotion(bool reduceMotion)
{
    m_reduceMotion = reduceMotion;
    // A widening already under way is cut short and lands on the end it was heading for.
    if (reduceMotion && m_widen->isRunning()) {
        m_widen->stop();
        setExpansion(m_isFullWidth ? 1.0 : 0.0);
    }
    updateDrift();
}

bool OnboardingAmbientBackdrop::isDrifting() const
{
    return m_drift->isActive();
}

void OnboardingAmbientBackdrop::setExpansion(double expansion)
{
    m_expansion = std::isnan(expansion) ? 0.0 : std::clamp(expansion, 0.0, 1.0);
    update();
}

void OnboardingAmbientBackdrop::updateDrift()
{
    // Marked stale even when the timer state stays the same, because reduce motion changes the
    // time used for the glow positions and a hidden spell leaves the old image behind.
    m_isGlowStale = true;
    if (isVisible() && !m_reduceMotion) {
        // An active timer is left alone so that repeated calls do not push back its next tick.
        if (!m_drift->isActive())
            m_drift->start(kDriftInterval, ClockTimer::Mode::Repeating);
    } else {
        m_drift->stop();
    }
}

void OnboardingAmbientBackdrop::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateDrift();
}

void OnboardingAmbientBackdrop::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateDrift();
}

const QImage &OnboardingAmbientBackdrop::glowImage()
{
    // The glows are placed in window coordinates, so widening uncovers them without moving them.
    // They are soft enough to be drawn at a quarter of the size and scaled up, which keeps a
    // drift frame cheap on a desktop that paints in software.
    const QSize small = (QSizeF(size()) / kGlowScale).toSize().expandedTo(QSize(1, 1));
    // A resize changes the wanted size and so forces a redraw without the stale flag.
    if (!m_isGlowStale && m_glowImage.size() == small)
        return m_glowImage;
    m_isGlowStale = false;
    m_glowImage = QImage(small, QImage::Format_RGB32);
    m_glowImage.fill(backdropColour());
    {
        QPainter glowPainter(&m_glowImage);
        // Positions come from absolute monotonic time rather than from counted ticks, so late or
        // skipped ticks do not slow the drift. Under reduce motion time is fixed at 0 and the
        // glows stand still.
        const double seconds = m_reduceMotion
            ? 0.0
            : std::chrono::duration<double>(m_clock.monotonicNow().time_since_epoch()).count();
        static const Glow glows[] = {
            {{0.78, 0.28}, 0.55, QColor(35, 93, 244, 110), 46.0},
            {{0.62, 0.80}, 0.45, QColor(42, 170, 140, 80), 62.0},
            {{0.92, 0.65}, 0.35, QColor(150, 90, 230, 70), 38.0},
            {{0.25, 0.40}, 0.60, QColor(35, 93, 244, 70), 74.0},
        };
        for (const Glow &glow : glows) {
            // One full turn per period. The first glow, anchored at 0.78 across, moves between
            // 0.70 and 0.86 of the width and returns after 46 seconds.
            const double angle = 2 * std::numbers::pi * seconds / glow.periodSeconds;
            const QPointF centre(small.width() * (glow.anchor.x() + kGlowDrift * std::cos(angle)),
                                 small.height() * (glow.anchor.y() + kGlowDrift * std::sin(angle)));
            QRadialGradient gradient(centre, small.height() * glow.radius);
            QColor edge = glow.colour;
            // The rim keeps the glow's colour at zero alpha, so each glow fades into what was
            // painted beneath it.
            edge.setAlpha(0);
            gradient.setColorAt(0, glow.colour);
            gradient.setColorAt(1, edge);
            glowPainter.fillRect(m_glowImage.rect(), gradient);
        }
    }
    return m_glowImage;
}

void OnboardingAmbientBackdrop::paintEvent(QPaintEvent *event)
{
    const Layout layout = currentLayout();
    QPainter painter(this);
    painter.fillRect(layout.leftSurface.intersected(QRectF(event->rect())), palette().color(QPalette::Window));
    const QRectF revealed = layout.revealed.intersected(QRectF(event->rect()));
    if (revealed.isEmpty())
        return;
    // Only the part asked for: the scaled image is the costly step.
    const QImage &glows = glowImage();
    // Measured from the real image size because rounding can make it differ slightly from an exact
    // quarter. For a 1000 pixel width the image is 250 wide, so a strip starting at x = 400 is
    // read from x = 100. The max guards the division against an empty widget.
    const double scaleX = double(glows.width()) / std::max(1, width());
    const double scaleY = double(glows.height()) / std::max(1, height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(revealed, glows,
                      QRectF(revealed.x() * scaleX, revealed.y() * scaleY, revealed.width() * scaleX,
                             revealed.height() * scaleY));
}

} // namespace talvenor
