#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace talvenor {

// Brings a window to the front and gives it the keyboard. Window managers may refuse a program
// that the user is not working in; a refusal is logged and is not an error.
class WindowActivation {
public:
    virtual ~WindowActivation() = default;

    virtual void raiseAndActivate(QWidget &window) = 0;

    // Asks the window manager (X11 or whatever the session runs).
    static std::unique_ptr<WindowActivation> createDesktop();
};

} // namespace talvenor
