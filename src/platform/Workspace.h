#pragma once

#include <QDateTime>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace talvenor {

// A running application as the desktop shows it. `identifier` is the window class (the
// desktop identifier), `launchTime` the process start time, which tells a relaunched
// application apart from an earlier one that had the same process id.
struct RunningApplication {
    qint64 processId = 0;
    std::optional<QString> identifier;
    QString localizedName;
    std::optional<QDateTime> launchTime;
    bool operator==(const RunningApplication &) const = default;
};

// Which application is frontmost, which are running, and bringing one to the front.
// Main thread only.
class Workspace : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // The application of a running process that owns a window; none when it has quit.
    virtual std::optional<RunningApplication> runningApplication(qint64 processId) = 0;
    // Asks the window manager to activate the application's window; false when refused or
    // when the application has no window.
    virtual bool activate(qint64 processId) = 0;
    // The window classes of every client window, each once, as `identifier` would give them. A
    // workspace that cannot see other clients' windows knows of none.
    virtual QStringList runningWindowClasses() { return {}; }
    // Where the window holding the keyboard focus stands, in Qt's desktop coordinates; none
    // when no window is active or the workspace cannot see it.
    virtual std::optional<QRect> activeWindowFrame() { return std::nullopt; }

Q_SIGNALS:
    // Another application became frontmost.
    void applicationActivated(qint64 processId);
};

namespace workspaceBackends {
// EWMH over the X display when there is one; otherwise a workspace with nothing running.
std::unique_ptr<Workspace> create(QObject *parent = nullptr);
} // namespace workspaceBackends

} // namespace talvenor
