/*
 * Maps a window to the one monitor that serves its anchors, made with the first anchor and dropped
 * when no live one is left. Monitors get copies of the event source and the focus-clearing
 * function.
 */
#include "ui/AppFocusRegistry.h"

#include "ui/AppFocusAnchorView.h"

namespace talvenor {

AppFocusRegistry::AppFocusRegistry(AppFocusEventSource eventSource, AppFocusWindowMonitor::ClearFocus clearFocus)
    : m_eventSource(std::move(eventSource))
    , m_clearFocus(std::move(clearFocus))
{
}

AppFocusRegistry::~AppFocusRegistry() = default;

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
    // True means no live anchor remains; stop() then detaches the monitor from the window before
    // it is destroyed.
    if (found->second->removeAnchor(anchor)) {
        found->second->stop();
        m_windows.erase(found);
    }
}

AppFocusWindowMonitor *AppFocusRegistry::monitor(QWidget *window) const
{
    // Uses find() so that asking about an unknown window adds no empty entry.
    auto found = m_windows.find(window);
    return found == m_windows.end() ? nullptr : found->second.get();
}

} // namespace talvenor
