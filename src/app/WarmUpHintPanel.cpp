/*
 * Places the bubble beside its anchor, fades it in, and fades it out again when the timer fires.
 * Each show() computes a placement, derives the shape from it and builds a new content widget,
 * then restarts the timer and the fade. One animation serves both directions, and m_isFadingOut
 * tells its end handler whether to hide the window. Where opacity cannot be animated, the panel
 * appears and disappears at once.
 */
#include "app/WarmUpHintPanel.h"

#include "app/WarmUpHintBubbleShape.h"
#include "app/WarmUpHintContent.h"
#include "app/WarmUpHintPlacement.h"
#include "platform/Clock.h"
#include "ui/AppFocusAnchorView.h"
#include "ui/NonActivatingPanel.h"
#include "ui/PanelTranslucency.h"

#include <QPropertyAnimation>

namespace talvenor {

WarmUpHintPanel::WarmUpHintPanel(Clock &clock, CompositingManager &compositing, AppFocusRegistry &focusRegistry,
                                 std::function<ScreenLayout()> screens)
    : QWidget(nullptr,
              nonActivatingPanel::windowFlags()
                  // Clicks pass through the bubble to whatever lies beneath.
                  | Qt::WindowTransparentForInput
                  // Unmanaged: a window manager's frame around the bubble would still catch the
                  // clicks its empty input region lets through, and an unmanaged window belongs
                  // to no particular desktop.
                  | Qt::X11BypassWindowManagerHint)
    , m_clock(clock)
    , m_focusRegistry(focusRegistry)
    , m_screens(std::move(screens))
    , m_dismissTimer(m_clock.createTimer(this))
    , m_fade(new QPropertyAnimation(this, "windowOpacity", this))
{
    nonActivatingPanel::showWithoutActivating(*this);
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("warm-up-hint"));
    // The same size as the content, which lies at the origin, so the outline computed from this
    // rectangle matches the one painted.
    setFixedSize(int(kPanelWidth), int(kPanelHeight));
    m_fade->setDuration(int(kFadeDuration.count()));
    // The outline is computed on demand from the current m_shape, so show() must replace the shape
    // before it calls refresh().
    m_translucency = new PanelTranslucency(*this, [this] { return m_shape.path(QRectF(rect())); }, compositing);
    connect(m_dismissTimer.get(), &ClockTimer::timedOut, this, &WarmUpHintPanel::dismiss);
    // A fade-in ends here too and must leave the window shown. A fade stopped midway does not get
    // here.
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (m_isFadingOut) {
            m_isFadingOut = false;
            hide();
        }
    });
}

WarmUpHintPanel::~WarmUpHintPanel() = default;

bool WarmUpHintPanel::isDismissalPending() const
{
    return m_dismissTimer->isActive();
}

void WarmUpHintPanel::show(const QString &message, WarmUpHintMark mark, const QRectF &anchor)
{
    m_dismissTimer->stop();
    const ScreenLayout layout = m_screens();
    const std::optional<WarmUpHintPlacement> placement = WarmUpHintPlacement::compute(anchor, layout);
    if (!placement)
        return;

    // Kept unrounded in y-up space; only the window's position is converted to Qt's coordinates
    // and rounded to whole numbers.
    m_frameOrigin = placement->origin;
    const QRectF qtFrame =
        layout.space.toQt(QRectF(placement->origin, QSizeF(kPanelWidth, kPanelHeight)));
    move(qRound(qtFrame.x()), qRound(qtFrame.y()));

    if (m_content)
        m_content->deleteLater();
    m_shape = WarmUpHintBubbleShape::forPlacement(*placement, kArrowHeight);
    m_content = new WarmUpHintContent(message, mark, m_shape, this);
    auto *anchorView = new AppFocusAnchorView(m_content, m_focusRegistry);
    anchorView->update(AppFocusAttachment{});
    m_content->move(0, 0);
    m_content->show();
    m_translucency->refresh();

    // A fade-out still running is dropped before the flag is cleared, otherwise its end would hide
    // the new bubble.
    m_fade->stop();
    m_isFadingOut = false;
    m_dismissTimer->start(mark == WarmUpHintMark::attention ? kAttentionVisibleDuration : kVisibleDuration);
    if (!m_translucency->animatesOpacity()) {
        // An earlier fade may have left the opacity below 1.
        setWindowOpacity(1);
        QWidget::show();
        raise();
        return;
    }
    // Made transparent before it is shown, so that it does not flash at full opacity.
    setWindowOpacity(0);
    QWidget::show();
    raise();
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->start();
}

void WarmUpHintPanel::dismiss()
{
    m_dismissTimer->stop();
    m_fade->stop();
    if (!m_translucency->animatesOpacity()) {
        m_isFadingOut = false;
        hide();
        return;
    }
    m_isFadingOut = true;
    m_fade->setEasingCurve(QEasingCurve::InCubic);
    // Starts from the present opacity: dismissed at 0.4 during the fade-in, it goes from 0.4 to 0
    // without a jump.
    m_fade->setStartValue(windowOpacity());
    m_fade->setEndValue(0.0);
    m_fade->start();
}

void WarmUpHintPanel::hideAtOnce()
{
    m_fade->stop();
    // The stopped fade does not reach its end handler, so the flag is cleared here.
    m_isFadingOut = false;
    hide();
}

} // namespace talvenor
