#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace talvenor {

// Opens the desktop's own settings program at the page for a setting the program needs.
class SystemSettingsLinks : public QObject {
    Q_OBJECT
public:
    enum class Pane { Microphone, Accessibility, Keyboard };
    Q_ENUM(Pane)

    using QObject::QObject;

    // Whether a program we know for the pane is installed, so that a button for it can be shown.
    virtual bool canOpen(Pane pane) const = 0;
    // False when the desktop has no settings program we know, or it could not be started.
    virtual bool open(Pane pane) = 0;

    // Linux: the first program for the pane found on PATH, started directly with its page as an
    // argument, never through a shell. The desktops' settings programs (GNOME, KDE Plasma,
    // Cinnamon, and for the microphone MATE's sound preferences) come first; the microphone falls
    // back to a sound server mixer (pavucontrol, pavucontrol-qt) at its input devices, the other
    // panes to a settings program without such a page (Xfce, MATE, LXQt).
    static std::unique_ptr<SystemSettingsLinks> createDesktop(QObject *parent = nullptr);
};

} // namespace talvenor
