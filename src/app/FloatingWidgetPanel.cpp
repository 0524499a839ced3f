#include "app/FloatingWidgetPanel.h"

#include "app/FloatingWidgetContent.h"
#include "app/FloatingWidgetPlacement.h"
#include "platform/FloatingWindowPinning.h"
#include "ui/AppFocusAnchorView.h"
#include "ui/NonActivatingPanel.h"
#include "ui/PanelTranslucency.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace talvenor {

FloatingWidgetPanel::FloatingWidgetPanel(CompositingManager &compositing, AppFocusRegistry &focusRegistry,
                                         std::function<ScreenLayout()> screens)
    // The round button is the whole window; clicking it leaves the focused field alone.
    : QWidget(nullptr, nonActivatingPanel::windowFlags())
    , m_screens(std::move(screens))
{
    nonActivatingPanel::showWithoutActivating(*this);
    // Only the round face is drawn; the corners show what lies beneath.
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("floating-widget"));
    setFixedSize(int(kSize), int(kSize));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_content = new FloatingWidgetContent(this);
    layout->addWidget(m_content, 0, Qt::AlignCenter);
    // Without a compositing manager the window is cut to exactly what the face draws: any
    // transparent pixel left inside the cut would show black.
    m_translucency = new PanelTranslucency(
        *this, [this] { return m_content->drawnShape().translated(m_content->geometry().topLeft()); }, compositing);
    connect(m_content, &FloatingWidgetContent::drawnShapeChanged, m_translucency, &PanelTranslucency::refresh);
    // Registered with click-outside dismissal like every floating view, but never in a
    // transient state of its own.
    auto *anchor = new AppFocusAnchorView(m_content, focusRegistry);
    anchor->update(AppFocusAttachment{});
}

FloatingWidgetPanel::~FloatingWidgetPanel() = default;

void FloatingWidgetPanel::setFrameOrigin(const QPointF &origin)
{
    m_frameOrigin = origin;
    const QRectF qtFrame = m_screens().space.toQt(frame());
    move(qRound(qtFrame.x()), qRound(qtFrame.y()));
}

void FloatingWidgetPanel::showWithoutActivating()
{
    show();
    raise();
    floatingWindowPinning::pinToAllDesktops(windowHandle());
}

void FloatingWidgetPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_isPressed = true;
    m_isDragging = false;
    m_dragStartPoint = m_screens().space.pointFromQt(event->globalPosition());
    m_windowStartOrigin = m_frameOrigin;
    event->accept();
}

void FloatingWidgetPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_isPressed || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    const ScreenLayout layout = m_screens();
    const QPointF delta = layout.space.pointFromQt(event->globalPosition()) - m_dragStartPoint;
    if (!m_isDragging && delta.x() * delta.x() + delta.y() * delta.y() < floatingWidgetPlacement::kDragThresholdSquared)
        return;
    m_isDragging = true;
    QPointF origin = m_windowStartOrigin + delta;
    if (layout.mainScreen)
        origin = floatingWidgetPlacement::clamped(origin, QSizeF(kSize, kSize), layout.mainScreen->visibleFrame);
    setFrameOrigin(origin);
    event->accept();
}

void FloatingWidgetPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_isPressed) {
        event->ignore();
        return;
    }
    m_isPressed = false;
    if (m_isDragging) {
        if (onPositionChanged)
            onPositionChanged(m_frameOrigin);
    } else if (onClicked) {
        onClicked();
    }
    m_isDragging = false;
    event->accept();
}

} // namespace talvenor
