#pragma once

#include "platform/Workspace.h"

#include <memory>

namespace talvenor {

// The workspace of an EWMH window manager: the frontmost application is the owner
// (_NET_WM_PID) of _NET_ACTIVE_WINDOW, applications are the owners of _NET_CLIENT_LIST, and
// activation is the _NET_ACTIVE_WINDOW request. What it read of the root window and of each
// client window is kept until the server reports it changed or the window gone, on a
// connection of its own whose events are taken in before every answer and on each socket
// wake-up. Main thread only.
class EwmhWorkspace final : public Workspace {
    Q_OBJECT
public:
    static std::unique_ptr<EwmhWorkspace> create(QObject *parent = nullptr);
    ~EwmhWorkspace() override;

    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<RunningApplication> runningApplication(qint64 processId) override;
    bool activate(qint64 processId) override;
    QStringList runningWindowClasses() override;
    std::optional<QRect> activeWindowFrame() override;

    struct Private;

private:
    EwmhWorkspace(std::unique_ptr<Private> d, QObject *parent);
    void drainEvents();
    void scheduleDrain();

    std::unique_ptr<Private> d;
    bool m_isDrainScheduled = false;
};

} // namespace talvenor
