#pragma once

#include "ui/AppFocusAttachment.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace talvenor {

class AppFocusRegistry;

// The invisible anchor laid over a host view. It never takes clicks (mouse events pass through
// it) and is no accessibility element; it follows its host's size and registers its window with
// the registry, re-registering when it moves to another window.
class AppFocusAnchorView : public QWidget {
    Q_OBJECT
public:
    // Creates the anchor as a child of `host`; `registry` (the program's one) must outlive it.
    AppFocusAnchorView(QWidget *host, AppFocusRegistry &registry);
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

} // namespace talvenor
