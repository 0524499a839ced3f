#pragma once

#include <QObject>
#include <QUuid>

#include <chrono>

namespace talvenor {

// What the input settings page shows of the program's permission state and what it asks of it.
// The application shell's permission model stands behind it. Main thread only.
class InputPermissionModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isMicrophoneGranted() const = 0;
    virtual bool isAccessibilityGranted() const = 0;
    virtual bool isFnKeyConfiguredCorrectly() const = 0;
    virtual bool isSuspended() const = 0;
    virtual bool isRequestingMicrophone() const = 0;
    virtual bool showsAccessibilityRecovery() const = 0;

    // Reads the permission state again now; `source` names who asked, for the log.
    virtual void refresh(const QString &source) = 0;
    // Polls the permission state every `interval` until the token is handed back.
    virtual QUuid startMonitoring(std::chrono::milliseconds interval) = 0;
    virtual void stopMonitoring(const QUuid &token) = 0;
    virtual void requestAccessibility() = 0;
    virtual void requestMicrophone() = 0;
    // "Microphone" or "Accessibility".
    virtual void openPrivacySettings(const QString &pane) = 0;
    virtual void openKeyboardSettings() = 0;
    // Starts a new instance so that a grant only a new process sees takes effect; one at a time.
    virtual void restartAfterPermissionChange() = 0;
    // A restart was asked for and has not ended yet.
    virtual bool isRestartInProgress() const = 0;

Q_SIGNALS:
    // Any of the flags above changed.
    void changed();
};

} // namespace talvenor
