#pragma once

#include <QObject>
#include <QString>

namespace talvenor {

// The launch settings as the general settings page edits them: launch at login (the system's
// registration is its only record) and start hidden. The application shell's launch settings
// stand behind it. Main thread only.
class LaunchSettingsModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool launchAtLogin() const = 0;
    virtual bool startHidden() const = 0;
    // The system's description of the last failed registration; empty after a success.
    virtual QString errorMessage() const = 0;

    // Registers or unregisters the login item; on failure the value goes back and the error is set.
    virtual void setLaunchAtLogin(bool enabled) = 0;
    virtual void setStartHidden(bool hidden) = 0;
    // Reads the login item's state again, so a change made outside the program shows.
    virtual void refreshLaunchAtLogin() = 0;

Q_SIGNALS:
    void changed();
};

} // namespace talvenor
