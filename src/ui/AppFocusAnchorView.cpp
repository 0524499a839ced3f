/*
 * Keeps an invisible child widget at its host's size and registered under the window it is in. The
 * host's events arrive through an event filter and the anchor's own through event(); both lead to
 * windowMayHaveChanged(), which moves the registration only when the window differs. The owner
 * sets the state through update(), and deactivate() ends it.
 */
#include "ui/AppFocusAnchorView.h"

#include "ui/AppFocusRegistry.h"

#include <QEvent>

namespace talvenor {

AppFocusAnchorView::AppFocusAnchorView(QWidget *host, AppFocusRegistry &registry)
    : QWidget(host)
    , m_registry(registry)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(host->rect());
    lower(); // behind the host's own content
    // A child made after its parent was shown stays hidden unless told; the anchor follows
    // its host's visibility instead.
    show();
    host->installEventFilter(this);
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
    // An empty function becomes a no-op, so deactivate() can call it without a check.
    m_onBlur = attachment.onBlur ? attachment.onBlur : std::function<void()>([] {});
}

void AppFocusAnchorView::deactivate()
{
    // A repeated call does nothing until update() marks the anchor active again, so the owner's
    // action runs once per active state.
    if (!m_isActive)
        return;
    m_isActive = false;
    // Called through a copy, because the action may call update() and replace the stored function
    // while it runs.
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

} // namespace talvenor
