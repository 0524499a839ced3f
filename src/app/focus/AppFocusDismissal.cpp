/*
 * Ends transient states, such as an inline edit, when the user clicks elsewhere in the window, and
 * for anchors that ask for it, also when the window or application loses focus. An anchor reports
 * its window to the registry, which keeps one monitor per window and stops it once no live anchor
 * is left. The application-wide filter passes each press to the monitors, and a monitor acts only
 * on those in its own window. It then settles keyboard focus and runs the blur actions in a fixed
 * order, while the click itself still reaches its target.
 */
#include "app/focus/AppFocusDismissal.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>

#include <map>

namespace talvenor {

namespace {

// The part of `widget` that its ancestors up to its window do not clip away, in window
// coordinates; empty when it or an ancestor is hidden.
QRect visibleRectInWindow(QWidget *widget)
{
    QWidget *window = widget->window();
    if (!widget->isVisibleTo(window))
        return {};
    // Each ancestor's rectangle cuts the result down. A 200 by 300 child at the top of a 200 by
    // 100 viewport placed at (10, 20) yields (10, 20, 200 by 100), so a click at (50, 150) misses
    // it although the child's own geometry reaches that far.
    QRect visible(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (QWidget *ancestor = widget->parentWidget(); ancestor && ancestor != window; ancestor = ancestor->parentWidget())
        visible &= QRect(ancestor->mapTo(window, QPoint(0, 0)), ancestor->size());
    return visible & window->rect();
}

// One application-wide event filter per installed monitor.
class ApplicationMouseDownFilter : public QObject {
public:
    explicit ApplicationMouseDownFilter(AppFocusEventSource::Handler handler)
        : m_handler(std::move(handler))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
            return false;
        auto *receiver = static_cast<QWidget *>(watched);
        auto *mouseEvent = static_cast<QMouseEvent *>(event);
        // An ignored press travels up to the parents; only its first receiver counts.
        QWidget *window = receiver->window();
        const QPoint windowPoint = receiver->mapTo(window, mouseEvent->position().toPoint());
        // With no child under the point, the window itself is the expected receiver. When a label
        // ignores a press and its panel receives it next, childAt still names the label, so the
        // panel's turn is skipped and the handler runs once.
        QWidget *deepest = window->childAt(windowPoint);
        if (receiver != (deepest ? deepest : window))
            return false;
        m_handler(receiver, mouseEvent);
        return false; // clicks are never swallowed
    }

private:
    AppFocusEventSource::Handler m_handler;
};

// Owns the installed filters by token, because the application object does not own its event
// filters. Erasing an entry destroys the filter, which also ends its watch.
std::map<int, std::unique_ptr<ApplicationMouseDownFilter>> &installedFilters()
{
    static std::map<int, std::unique_ptr<ApplicationMouseDownFilter>> filters;
    return filters;
}

// Returns true when no child holds the window's focus any more; focus resting on the window itself
// counts as cleared. False tells the mouse handler that the focus was not given up.
bool clearFocusOfWindow(QWidget *window)
{
    if (QWidget *focus = window->focusWidget())
        focus->clearFocus();
    return window->focusWidget() == nullptr || window->focusWidget() == window;
}

} // namespace

// ---- AppFocusAnchorView

AppFocusAnchorView::AppFocusAnchorView(QWidget *host, AppFocusRegistry *registry)
    : QWidget(host)
    , m_registry(registry ? *registry : AppFocusRegistry::shared())
{
    // Besides letting clicks through, this keeps childAt from returning the anchor, so the hit
    // lookups in this code find the host's real content.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(host->rect());
    lower(); // behind the host's own content
    // A child made after its parent was shown stays hidden unless told; the anchor follows
    // its host's visibility instead.
    show();
    host->installEventFilter(this);
    // Showing the anchor under a visible host may already have registered it through event(); this
    // call covers a host that is still hidden, and it does nothing if the window is already known.
    windowMayHaveChanged();
}

AppFocusAnchorView::~AppFocusAnchorView()
{
    if (m_registeredWindow)
        m_registry.unregisterAnchor(this, m_registeredWindow);
    m_registeredWindow = nullptr;
}

void AppFocusAnchorView::update(const AppFocusAttachment &attachment)
{
    m_isActive = attachment.isActive;
    m_cancelsOnDeactivation = attachment.cancelsOnDeactivation;
    // An empty action becomes a no-op, so deactivate() can call it without a check.
    m_onBlur = attachment.onBlur ? attachment.onBlur : std::function<void()>([] {});
}

void AppFocusAnchorView::deactivate()
{
    if (!m_isActive)
        return;
    m_isActive = false;
    // The action may call update() on this anchor and so replace m_onBlur while it runs; the local
    // copy keeps the running function alive. The flag is already down, so a nested deactivate()
    // returns at once.
    const std::function<void()> onBlur = m_onBlur;
    onBlur();
}

bool AppFocusAnchorView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
            windowMayHaveChanged();
    }
    return QWidget::eventFilter(watched, event);
}

bool AppFocusAnchorView::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        windowMayHaveChanged();
    return handled;
}

// Called on every show and parent change, so an unchanged window must cost nothing. On a real move
// the old monitor is left before the new one is joined, which keeps the anchor from being served
// by two windows.
void AppFocusAnchorView::windowMayHaveChanged()
{
    QWidget *current = window();
    if (current == m_registeredWindow)
        return;
    if (m_registeredWindow)
        m_registry.unregisterAnchor(this, m_registeredWindow);
    m_registeredWindow = current;
    if (current)
        m_registry.registerAnchor(this, current);
}

// ---- AppFocusEventSource

AppFocusEventSource AppFocusEventSource::applicationEvents()
{
    AppFocusEventSource source;
    // Gives no token without an application object; the monitor then counts as not installed and
    // tries again at the next window activation.
    source.install = [](Handler handler) -> std::optional<int> {
        if (!qApp)
            return std::nullopt;
        static int nextToken = 1;
        auto filter = std::make_unique<ApplicationMouseDownFilter>(std::move(handler));
        qApp->installEventFilter(filter.get());
        const int token = nextToken++;
        installedFilters()[token] = std::move(filter);
        return token;
    };
    source.remove = [](int token) { installedFilters().erase(token); };
    return source;
}

// ---- AppFocusWindowMonitor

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

// The first anchor starts the observation of the window, the application state and the mouse;
// later ones are only added to the table. Adding the same anchor twice leaves one entry, since the
// table is keyed by its address.
void AppFocusWindowMonitor::addAnchor(AppFocusAnchorView *anchor)
{
    m_anchors.insert(anchor, QPointer<AppFocusAnchorView>(anchor));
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

// Counts live anchors rather than table entries, as an entry whose anchor has been destroyed must
// not keep the monitor going.
bool AppFocusWindowMonitor::removeAnchor(AppFocusAnchorView *anchor)
{
    m_anchors.remove(anchor);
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
        // Closing drops the mouse watch but keeps the anchors and this filter, so a window that is
        // opened again gets its watch back on activation.
        case QEvent::Close:
            deactivateAnchors();
            removeEventMonitor();
            break;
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
        // A press delivered after the monitor is gone or its watch was removed is dropped here.
        if (self && self->m_eventMonitor)
            self->handleMouseDown(receiver, event);
    });
}

void AppFocusWindowMonitor::removeEventMonitor()
{
    if (m_eventMonitor && m_eventSource.remove)
        m_eventSource.remove(*m_eventMonitor);
    m_eventMonitor.reset();
}

// May run twice, first from the registry and then from the destructor; the second run finds no
// token, no observation and no anchors, and changes nothing.
void AppFocusWindowMonitor::stop()
{
    removeEventMonitor();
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
    for (AppFocusAnchorView *anchor : liveAnchors()) {
        // An earlier anchor's action may have removed this one.
        if (m_anchors.contains(anchor) && m_anchors.value(anchor) && anchor->cancelsOnDeactivation())
            anchor->deactivate();
    }
}

// An anchor fills its host, so this tests the part of the host that can be seen. A hidden host has
// an empty rectangle, and every click counts as outside it.
bool AppFocusWindowMonitor::isHit(AppFocusAnchorView *anchor, const QPoint &windowPoint)
{
    return visibleRectInWindow(anchor).contains(windowPoint);
}

// The order matters: missed anchors that cancel on deactivation end first, then the focus is
// settled, and the remaining missed anchors end last. If the focus is refused, the function
// returns early and those last ones stay active.
void AppFocusWindowMonitor::handleMouseDown(QWidget *receiver, QMouseEvent *event)
{
    QWidget *window = m_window;
    if (!window || !receiver || receiver->window() != window || event->type() != QEvent::MouseButtonPress
        || event->button() != Qt::LeftButton || event->modifiers().testFlag(Qt::ControlModifier))
        return;
    const QPoint windowPoint = receiver->mapTo(window, event->position().toPoint());
    if (!window->rect().contains(windowPoint))
        return;

    QList<AppFocusAnchorView *> active;
    for (AppFocusAnchorView *anchor : liveAnchors())
        if (anchor->isActive())
            active.append(anchor);

    for (AppFocusAnchorView *anchor : active)
        if (anchor->cancelsOnDeactivation() && !isHit(anchor, windowPoint))
            anchor->deactivate();

    // A click inside an active anchor that does not cancel on deactivation leaves the focus alone.
    // With such an anchor covering (10, 10, 100 by 20), a click at (50, 15) keeps the focus, while
    // one at (50, 60) lets it be cleared and then ends the anchor.
    bool keepsFocusHandling = true;
    for (AppFocusAnchorView *anchor : active)
        if (!anchor->cancelsOnDeactivation() && anchor->isActive() && isHit(anchor, windowPoint))
            keepsFocusHandling = false;

    if (keepsFocusHandling) {
        QWidget *responder = effectiveFirstResponder(window);
        if (responder && !clickIsInside(windowPoint, responder, window)) {
            if (!m_clearFocus(window))
                return;
        } else if (window->focusWidget() == window) {
            if (!m_clearFocus(window))
                return;
        }
    }

    // Clearing the focus may already have ended some of these; deactivate() returns early for
    // them, so their action does not run a second time.
    for (AppFocusAnchorView *anchor : active)
        if (!anchor->cancelsOnDeactivation() && !isHit(anchor, windowPoint))
            anchor->deactivate();
}

// Null when nothing or only the window itself has focus. Only the direct parent is checked for a
// compound control.
QWidget *AppFocusWindowMonitor::effectiveFirstResponder(QWidget *window)
{
    QWidget *focus = window->focusWidget();
    if (!focus || focus == window)
        return nullptr;
    // The line edit inside a spin box or an editable combo box edits on its owner's behalf.
    QWidget *owner = focus->parentWidget();
    if (qobject_cast<QAbstractSpinBox *>(owner) || qobject_cast<QComboBox *>(owner))
        return owner;
    return focus;
}

bool AppFocusWindowMonitor::clickIsInside(const QPoint &windowPoint, QWidget *responder, QWidget *contentView)
{
    QWidget *hit = contentView->childAt(windowPoint);
    if (hit && (hit == responder || responder->isAncestorOf(hit)))
        return true;
    // The rectangle test also accepts a click on another widget that overlaps the responder's
    // visible area, which the ancestry test above rejects.
    return visibleRectInWindow(responder).contains(windowPoint);
}

// ---- AppFocusRegistry

AppFocusRegistry::AppFocusRegistry(AppFocusEventSource eventSource, AppFocusWindowMonitor::ClearFocus clearFocus)
    : m_eventSource(std::move(eventSource))
    , m_clearFocus(std::move(clearFocus))
{
}

AppFocusRegistry::~AppFocusRegistry() = default;

AppFocusRegistry &AppFocusRegistry::shared()
{
    static AppFocusRegistry registry;
    return registry;
}

// The first anchor of a window creates its monitor, with copies of the event source and the focus
// action. Anchors hold a reference to their registry, so it must outlive them.
void AppFocusRegistry::registerAnchor(AppFocusAnchorView *anchor, QWidget *window)
{
    std::unique_ptr<AppFocusWindowMonitor> &monitor = m_windows[window];
    if (!monitor)
        monitor = std::make_unique<AppFocusWindowMonitor>(window, m_eventSource, m_clearFocus);
    monitor->addAnchor(anchor);
}

void AppFocusRegistry::unregisterAnchor(AppFocusAnchorView *anchor, QWidget *window)
{
    auto found = m_windows.find(window);
    if (found == m_windows.end())
        return;
    // An unknown window was ignored above; here the monitor is stopped and destroyed as soon as
    // its last live anchor has left.
    if (found->second->removeAnchor(anchor)) {
        found->second->stop();
        m_windows.erase(found);
    }
}

AppFocusWindowMonitor *AppFocusRegistry::monitor(QWidget *window) const
{
    auto found = m_windows.find(window);
    return found == m_windows.end() ? nullptr : found->second.get();
}

} // namespace talvenor
