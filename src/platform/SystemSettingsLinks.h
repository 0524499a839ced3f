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

    // False when the desktop has no settings program we know, or it could not be started.
    virtual bool open(Pane pane) = 0;

    // Linux: the first settings program found on PATH (GNOME, KDE Plasma, Xfce, Cinnamon,
    // MATE, LXQt), started directly with its page as an argument, never through a shell.
    static std::unique_ptr<SystemSettingsLinks> createDesktop(QObject *parent = nullptr);
};

} // namespace talvenor
