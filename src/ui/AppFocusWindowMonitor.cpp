/*
 * Decides when the anchors of one window must leave their transient state. The first addAnchor()
 * sets up a window filter, an application-state connection and a mouse watch. Presses go to
 * handleMouseDown(), while leaving the window or the application goes to deactivateAnchors().
 * Closing the window drops the mouse watch and activating it brings the watch back.
 */
#include "ui/AppFocusWindowMonitor.h"

#include "ui/AppFocusAnchorView.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>

namespace talvenor {

namespace {

// The part of `widget` that its ancestors up to its window do not clip away, in window
// coordinates; empty when it or an ancestor is hidden.
QRect visibleRectInWindow(QWidget *widget)
{
    QWidget *window = widget->window();
    if (!widget->isVisibleTo(window))
        return {};
    QRect visible(widget->mapTo(window, QPoint(0, 0)), widget->size());
    // Each ancestor cuts the rectangle down: a 200-pixel-wide field at x 10 inside a
    // 100-pixel-wide container at x 0 keeps only its first 90 pixels.
    for (QWidget *ancestor = widget->parentWidget(); ancestor && ancestor != window; ancestor = ancestor->parentWidget())
        visible &= QRect(ancestor->mapTo(window, QPoint(0, 0)), ancestor->size());
    return visible & window->rect();
}

bool clearFocusOfWindow(QWidget *window)
{
    if (QWidget *focus = window->focusWidget())
        focus->clearFocus();
    // True when no child holds the window's focus any more; on false, handleMouseDown() stops
    // early.
    return window->focusWidget() == nullptr || window->focusWidget() == window;
}

} // namespace

AppFocusWindowMonitor::AppFocusWindowMonitor(QWidget *window, AppFocusEventSource eventSource, ClearFocus clearFocus)
    : m_window(window)
    , m_eventSource(std::move(eventSource))
    , m_clearFocus(clearFocus ? std::move(clearFocus) : ClearFocus(&clearFocusOfWindow))
{
}

AppFocusWindowMonitor::~AppFocusWindowMonitor()
{
    stop();
}

void AppFocusWindowMonitor::addAnchor(AppFocusAnchorView *anchor)
{
    m_anchors.insert(anchor, QPointer<AppFocusAnchorView>(anchor));
    // Later anchors share the watches that the first one set up.
    if (m_isObserving || !m_window)
        return;
    m_window->installEventFilter(this);
    m_applicationStateConnection = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                                           [this](Qt::ApplicationState state) {
                                               if (state != Qt::ApplicationActive)
                                                   deactivateAnchors();
                                           });
    m_isObserving = true;
    installEventMonitor();
}

bool AppFocusWindowMonitor::removeAnchor(AppFocusAnchorView *anchor)
{
    m_anchors.remove(anchor);
    // Deleted anchors do not count, so the registry can drop the monitor even if some entries were
    // left behind.
    return liveAnchors().isEmpty();
}

QList<AppFocusAnchorView *> AppFocusWindowMonitor::liveAnchors() const
{
    QList<AppFocusAnchorView *> live;
    for (const QPointer<AppFocusAnchorView> &anchor : m_anchors)
        if (anchor)
            live.append(anchor.data());
    return live;
}

bool AppFocusWindowMonitor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::WindowDeactivate:
            deactivateAnchors();
            break;
        case QEvent::Close:
            deactivateAnchors();
            removeEventMonitor();
            break;
        // Needed after a close or an install that gave no token; otherwise the call finds the
        // watch running and returns.
        case QEvent::WindowActivate:
            installEventMonitor();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppFocusWindowMonitor::installEventMonitor()
{
    if (m_eventMonitor || !m_eventSource.install)
        return;
    QPointer<AppFocusWindowMonitor> self(this);
    m_eventMonitor = m_eventSource.install([self](QWidget *receiver, QMouseEvent *event) {
        // The event source holds this callback and may outlast the monitor, so a press is ignored
        // once the monitor is gone or has given up its token.
        if (self && self->m_eventMonitor)
            self->handleMouseDown(receiver, event);
    });
}

void AppFocusWindowMonitor::removeEventMonitor()
{
    if (m_eventMonitor && m_eventSource.remove)
        m_eventSource.remove(*m_eventMonitor);
    // Reset even when the source has no remove function, which makes the callback ignore later
    // presses.
    m_eventMonitor.reset();
}

void AppFocusWindowMonitor::stop()
{
    removeEventMonitor();
    // stop() may run twice, from the registry and then from the destructor; the second run finds
    // nothing to detach.
    if (m_isObserving) {
        if (m_window)
            m_window->removeEventFilter(this);
        disconnect(m_applicationStateConnection);
    }
    m_isObserving = false;
    m_anchors.clear();
}

void AppFocusWindowMonitor::deactivateAnchors()
{
    // Walks a separate list, because an action run here may add or remove anchors in m_anchors.
    for (AppFocusAnchorView *anchor : liveAnchors()) {
        // An earlier anchor's action may have removed this one.
        if (m_anchors.contains(anchor) && m_anchors.value(anchor) && anchor->cancelsOnDeactivation())
            anchor->deactivate();
    }
}

bool AppFocusWindowMonitor::isHit(AppFocusAnchorView *anchor, const QPoint &windowPoint)
{
    return visibleRectInWindow(anchor).contains(windowPoint);
}

void AppFocusWindowMonitor::handleMouseDown(QWidget *receiver, QMouseEvent *event)
{
    QWidget *window = m_window;
    // The watch covers the whole application, so presses in other windows, including popups and
    // dialogs, are sorted out here.
    if (!window || !receiver || receiver->window() != window || event->type() != QEvent::MouseButtonPress
        || event->button() != Qt::LeftButton || event->modifiers().testFlag(Qt::ControlModifier))
        return;
    const QPoint windowPoint = receiver->mapTo(window, event->position().toPoint());
    if (!window->rect().contains(windowPoint))
        return;

    // Fixed before any action runs, so an anchor that becomes active during this press is not
    // ended by the same press.
    QList<AppFocusAnchorView *> active;
    for (AppFocusAnchorView *anchor : liveAnchors())
        if (anchor->isActive())
            active.append(anchor);

    // Anchors that also cancel on deactivation end first, before the focus is touched.
    for (AppFocusAnchorView *anchor : active)
        if (anchor->cancelsOnDeactivation() && !isHit(anchor, windowPoint))
            anchor->deactivate();

    bool keepsFocusHandling = true;
    // A press inside an anchor that is still active and lacks that flag leaves the focus where it
    // is.
    for (AppFocusAnchorView *anchor : active)
        if (!anchor->cancelsOnDeactivation() && anchor->isActive() && isHit(anchor, windowPoint))
            keepsFocusHandling = false;

    if (keepsFocusHandling) {
        QWidget *responder = effectiveFocusWidget(window);
        if (responder && !clickIsInside(windowPoint, responder, window)) {
            // If the focus cannot be cleared, the anchors handled by the last loop stay active.
            if (!m_clearFocus(window))
                return;
        } else if (window->focusWidget() == window) {
            if (!m_clearFocus(window))
                return;
        }
    }

    // Runs after the focus step. Take an active anchor of this kind, 100 by 30 at the window's
    // origin: a press at (20, 10) keeps both focus and anchor, while one at (20, 60) first clears
    // a focused field it lies outside of, then deactivates the anchor.
    for (AppFocusAnchorView *anchor : active)
        if (!anchor->cancelsOnDeactivation() && !isHit(anchor, windowPoint))
            anchor->deactivate();
}

QWidget *AppFocusWindowMonitor::effectiveFocusWidget(QWidget *window)
{
    QWidget *focus = window->focusWidget();
    if (!focus || focus == window)
        return nullptr;
    // The line edit inside a spin box or an editable combo box edits on its owner's behalf.
    QWidget *owner = focus->parentWidget();
    // Returning the owner makes a press on its arrows count as inside, so the focus is kept.
    if (qobject_cast<QAbstractSpinBox *>(owner) || qobject_cast<QComboBox *>(owner))
        return owner;
    return focus;
}

bool AppFocusWindowMonitor::clickIsInside(const QPoint &windowPoint, QWidget *responder, QWidget *contentView)
{
    QWidget *hit = contentView->childAt(windowPoint);
    if (hit && (hit == responder || responder->isAncestorOf(hit)))
        return true;
    // The rectangle also accepts a press on a widget that lies over the responder without being
    // its child.
    return visibleRectInWindow(responder).contains(windowPoint);
}

} // namespace talvenor
