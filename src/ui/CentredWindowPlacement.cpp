#include "ui/CentredWindowPlacement.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace talvenor {

namespace {

// A window manager's frame is a few pixels of border and a title bar; margins beyond this, or
// below zero, are the toolkit's guess before the frame exists.
constexpr int kLargestFrameMargin = 200;

} // namespace

QRect centredFrame(QSize clientSize, QMargins frameMargins, QRect availableArea)
{
    QRect frame(QPoint(), clientSize.grownBy(frameMargins));
    frame.moveCenter(availableArea.center());
    const int left = std::max(availableArea.left(), std::min(frame.left(), availableArea.right() + 1 - frame.width()));
    const int top = std::max(availableArea.top(), std::min(frame.top(), availableArea.bottom() + 1 - frame.height()));
    frame.moveTopLeft(QPoint(left, top));
    return frame;
}

CentredWindowPlacement::CentredWindowPlacement(QWidget &window)
    : QObject(&window)
    , m_window(window)
{
}

void CentredWindowPlacement::place()
{
    placeWithKnownFrame();
    m_isAwaitingExposure = true;
    m_window.winId(); // the native window exists from here on, so its exposure can be watched
    if (QWindow *handle = m_window.windowHandle())
        handle->installEventFilter(this);
}

bool CentredWindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && m_isAwaitingExposure && watched == m_window.windowHandle()
        && m_window.windowHandle()->isExposed()) {
        m_isAwaitingExposure = false;
        // The window manager has framed the window by now: the frame is known.
        placeWithKnownFrame();
    }
    return QObject::eventFilter(watched, event);
}

void CentredWindowPlacement::placeWithKnownFrame()
{
    const QScreen *screen = m_window.screen();
    if (!screen)
        return;
    // A window's position is its frame's; with the frame not known yet, its own corner's.
    m_window.move(centredFrame(m_window.size(), knownFrameMargins(), screen->availableGeometry()).topLeft());
}

QMargins CentredWindowPlacement::knownFrameMargins() const
{
    const QRect client = m_window.geometry();
    const QRect frame = m_window.frameGeometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    const auto isFrameLike = [](int margin) { return margin >= 0 && margin <= kLargestFrameMargin; };
    if (!isFrameLike(margins.left()) || !isFrameLike(margins.top()) || !isFrameLike(margins.right())
        || !isFrameLike(margins.bottom()))
        return {};
    return margins;
}

} // namespace talvenor
