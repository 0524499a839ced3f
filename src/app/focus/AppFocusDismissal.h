#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class QMouseEvent;

namespace talvenor {

class AppFocusRegistry;

// What a view asks of click-outside dismissal: whether it is in a transient state now, whether
// leaving the window or the application also ends that state, and what ends it.
struct AppFocusAttachment {
    bool isActive = false;
    bool cancelsOnDeactivation = false;
    std::function<void()> onBlur = [] {};
};

// The invisible anchor laid over a host view. It never takes clicks (mouse events pass through
// it) and is no accessibility element; it follows its host's size and registers its window with
// the registry, re-registering when it moves to another window.
class AppFocusAnchorView : public QWidget {
    Q_OBJECT
public:
    // Creates the anchor as a child of `host`. A null registry means the shared one.
    AppFocusAnchorView(QWidget *host, AppFocusRegistry *registry = nullptr);
    ~AppFocusAnchorView() override;

    // Copies the wrapper's values (called on every update of the owner).
    void update(const AppFocusAttachment &attachment);

    bool isActive() const { return m_isActive; }
    bool cancelsOnDeactivation() const { return m_cancelsOnDeactivation; }
    QWidget *registeredWindow() const { return m_registeredWindow; }

    // Ends the transient state: marks it inactive first, then runs the owner's action.
    void deactivate();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void windowMayHaveChanged();

    AppFocusRegistry &m_registry;
    bool m_isActive = false;
    bool m_cancelsOnDeactivation = false;
    std::function<void()> m_onBlur = [] {};
    QPointer<QWidget> m_registeredWindow;
};

// Installs and removes the watch for left mouse-downs. The default watches the application's
// events; tests hand their own.
struct AppFocusEventSource {
    using Handler = std::function<void(QWidget *receiver, QMouseEvent *event)>;
    std::function<std::optional<int>(Handler)> install;
    std::function<void(int)> remove;

    static AppFocusEventSource applicationEvents();
};

// One per window that has anchors: the mouse-down watch and the window's and application's
// focus changes. Created by the first anchor of the window, stopped by the last to leave.
class AppFocusWindowMonitor : public QObject {
    Q_OBJECT
public:
    // Lets tests stand in for a window that refuses to give up its focus widget.
    using ClearFocus = std::function<bool(QWidget *window)>;

    AppFocusWindowMonitor(QWidget *window, AppFocusEventSource eventSource, ClearFocus clearFocus);
    ~AppFocusWindowMonitor() override;

    void addAnchor(AppFocusAnchorView *anchor);
    // True when no live anchor is left.
    bool removeAnchor(AppFocusAnchorView *anchor);
    void handleMouseDown(QWidget *receiver, QMouseEvent *event);
    void deactivateAnchors();
    void installEventMonitor();
    void removeEventMonitor();
    void stop();

    bool hasEventMonitor() const { return m_eventMonitor.has_value(); }
    bool isObserving() const { return m_isObserving; }

    // The view that has the keyboard focus, seen through an editor inside a compound control.
    static QWidget *effectiveFirstResponder(QWidget *window);
    static bool clickIsInside(const QPoint &windowPoint, QWidget *responder, QWidget *contentView);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<AppFocusAnchorView *> liveAnchors() const;
    static bool isHit(AppFocusAnchorView *anchor, const QPoint &windowPoint);

    QPointer<QWidget> m_window;
    AppFocusEventSource m_eventSource;
    ClearFocus m_clearFocus;
    std::optional<int> m_eventMonitor;
    bool m_isObserving = false;
    QMetaObject::Connection m_applicationStateConnection;
    QHash<const AppFocusAnchorView *, QPointer<AppFocusAnchorView>> m_anchors;
};

// The process's windows with anchors. Main thread only.
class AppFocusRegistry {
public:
    explicit AppFocusRegistry(AppFocusEventSource eventSource = AppFocusEventSource::applicationEvents(),
                              AppFocusWindowMonitor::ClearFocus clearFocus = {});
    ~AppFocusRegistry();

    static AppFocusRegistry &shared();

    void registerAnchor(AppFocusAnchorView *anchor, QWidget *window);
    void unregisterAnchor(AppFocusAnchorView *anchor, QWidget *window);

    AppFocusWindowMonitor *monitor(QWidget *window) const;

private:
    AppFocusEventSource m_eventSource;
    AppFocusWindowMonitor::ClearFocus m_clearFocus;
    std::unordered_map<const QWidget *, std::unique_ptr<AppFocusWindowMonitor>> m_windows;
};

} // namespace talvenor
