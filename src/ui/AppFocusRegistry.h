#pragma once

#include "ui/AppFocusEventSource.h"
#include "ui/AppFocusWindowMonitor.h"

#include <memory>
#include <unordered_map>

class QWidget;

namespace talvenor {

class AppFocusAnchorView;

// The process's windows with anchors. The composition root makes the one registry and hands it
// to every view that makes anchors; it outlives them. Main thread only.
class AppFocusRegistry {
public:
    explicit AppFocusRegistry(AppFocusEventSource eventSource = AppFocusEventSource::applicationEvents(),
                              AppFocusWindowMonitor::ClearFocus clearFocus = {});
    ~AppFocusRegistry();

    void registerAnchor(AppFocusAnchorView *anchor, QWidget *window);
    void unregisterAnchor(AppFocusAnchorView *anchor, QWidget *window);

    AppFocusWindowMonitor *monitor(QWidget *window) const;

private:
    AppFocusEventSource m_eventSource;
    AppFocusWindowMonitor::ClearFocus m_clearFocus;
    std::unordered_map<const QWidget *, std::unique_ptr<AppFocusWindowMonitor>> m_windows;
};

} // namespace talvenor
