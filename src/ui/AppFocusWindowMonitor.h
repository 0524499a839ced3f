#pragma once

#include "ui/AppFocusEventSource.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace talvenor {

class AppFocusAnchorView;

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
    static QWidget *effectiveFocusWidget(QWidget *window);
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

} // namespace talvenor
