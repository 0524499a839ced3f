#include "overlay/RecordingOverlayWindow.h"

#include "platform/WindowInputRegion.h"
#include "ui/NonActivatingPanel.h"
#include "ui/PanelTranslucency.h"

#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace talvenor {

RecordingOverlayWindow::RecordingOverlayWindow(CompositingManager &compositing)
    : QWidget(nullptr,
              nonActivatingPanel::windowFlags()
                  // Unmanaged: the window shows as soon as it is mapped, where a window manager
                  // first handles the map request (several milliseconds, more with a compositing
                  // manager) while the user has already started speaking. Window managers restack
                  // only the windows they manage, so it stays above them, on every desktop.
                  | Qt::X11BypassWindowManagerHint)
{
    nonActivatingPanel::showWithoutActivating(*this);
    // Only the capsule is drawn; the rest of the window shows what lies beneath.
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("recording-overlay"));
    // What window lists and tests find it by; the capsule shows no title.
    setWindowTitle(QStringLiteral("Talvenor capsule"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The panel sizes the window by the capsule's rules; the content follows, never the reverse.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    m_translucency = new PanelTranslucency(
        *this,
        [this] {
            // The drawn pixels, as the shape: whatever the root view draws, antialiased edges
            // included, stays inside the cut.
            return drawnShapeInWindow();
        },
        compositing);
    // The native window exists from the start, so input transparency can be set on it.
    create();
    setIgnoresMouseEvents(true);
}

RecordingOverlayWindow::~RecordingOverlayWindow() = default;

void RecordingOverlayWindow::setContent(QWidget *content, std::function<QPainterPath()> drawnShape)
{
    if (m_content != content)
        delete m_content.data();
    m_content = content;
    m_drawnShape = std::move(drawnShape);
    if (content) {
        content->setParent(this);
        layout()->addWidget(content);
    }
    scheduleShapeRefresh();
}

void RecordingOverlayWindow::setIgnoresMouseEvents(bool ignores)
{
    m_ignoresMouseEvents = ignores;
    // On the native window alone: changing the widget's flags would re-create and hide it.
    const Qt::WindowFlags flags = ignores ? windowFlags() | Qt::WindowTransparentForInput
                                          : windowFlags() & ~Qt::WindowFlags(Qt::WindowTransparentForInput);
    overrideWindowFlags(flags);
    if (QWindow *window = windowHandle())
        window->setFlags(flags);
    // Taking the pointer again gives the whole window the input: narrow it back to the capsule.
    if (!ignores)
        refreshInputRegion();
}

void RecordingOverlayWindow::showWithoutActivating()
{
    show();
    raise();
    scheduleShapeRefresh();
}

bool RecordingOverlayWindow::animatesOpacity() const
{
    return m_translucency->animatesOpacity();
}

void RecordingOverlayWindow::scheduleShapeRefresh()
{
    if (m_isShapeRefreshScheduled)
        return;
    m_isShapeRefreshScheduled = true;
    QTimer::singleShot(0, this, &RecordingOverlayWindow::refreshShape);
}

void RecordingOverlayWindow::presentNow()
{
    if (!isVisible())
        return;
    // The cut goes first and the pixels follow in the same flush: a compositing manager or the
    // server's own drawing then sees both together.
    refreshShape();
    repaint();
}

void RecordingOverlayWindow::refreshShape()
{
    m_isShapeRefreshScheduled = false;
    if (!animatesOpacity())
        m_translucency->refresh();
    refreshInputRegion();
}

QPainterPath RecordingOverlayWindow::drawnShapeInWindow() const
{
    if (!m_content || !m_drawnShape)
        return QPainterPath();
    return m_drawnShape().translated(m_content->pos());
}

void RecordingOverlayWindow::refreshInputRegion()
{
    if (m_ignoresMouseEvents)
        return;
    // The window holds more than the look it shows: only the rectangle around what is drawn takes
    // the pointer, so a click beside the capsule reaches the window beneath. Nothing drawn
    // (hidden) keeps the last region.
    const QRect drawn = drawnShapeInWindow().boundingRect().toAlignedRect();
    if (!drawn.isEmpty())
        windowInputRegion::set(windowHandle(), QRegion(drawn));
}

} // namespace talvenor
