#pragma once

#include "screens/main/InputPermissionModel.h"
#include "screens/main/LaunchSettingsModel.h"

#include <QList>
#include <QStringList>
#include <QUuid>

namespace talvenor::testing {

// The permission state as a set of plain flags; grants happen only when a test says so.
class ScriptedPermissions final : public InputPermissionModel {
    Q_OBJECT
public:
    bool microphone = false;
    bool accessibility = false;
    bool suspended = false;
    bool requestingMicrophone = false;
    bool recovery = false;
    bool restartInProgress = false;
    int accessibilityRequests = 0;
    int microphoneRequests = 0;
    int restartRequests = 0;
    QList<QUuid> activeTokens;
    int monitoringStarts = 0;
    QStringList openedPanes;
    QStringList refreshSources;

    bool isMicrophoneGranted() const override { return microphone; }
    bool isAccessibilityGranted() const override { return accessibility; }
    bool isFnKeyConfiguredCorrectly() const override { return true; }
    bool isSuspended() const override { return suspended; }
    bool isRequestingMicrophone() const override { return requestingMicrophone; }
    bool showsAccessibilityRecovery() const override { return recovery; }
    void refresh(const QString &source) override { refreshSources.append(source); }
    QUuid startMonitoring(std::chrono::milliseconds) override
    {
        ++monitoringStarts;
        activeTokens.append(QUuid::createUuid());
        return activeTokens.last();
    }
    void stopMonitoring(const QUuid &token) override { activeTokens.removeAll(token); }
    void requestAccessibility() override { ++accessibilityRequests; }
    void requestMicrophone() override { ++microphoneRequests; }
    void openPrivacySettings(const QString &pane) override { openedPanes.append(pane); }
    void openKeyboardSettings() override {}
    void restartAfterPermissionChange() override
    {
        ++restartRequests;
        restartInProgress = true;
    }
    bool isRestartInProgress() const override { return restartInProgress; }
    void announce() { Q_EMIT changed(); }
};

class ScriptedLaunchSettings final : public LaunchSettingsModel {
    Q_OBJECT
public:
    bool enabled = false;
    // What the next registration fails with; empty: it succeeds.
    QString refusal;
    QString error;
    int refreshes = 0;

    bool launchAtLogin() const override { return enabled; }
    bool startHidden() const override { return false; }
    QString errorMessage() const override { return error; }
    void setLaunchAtLogin(bool value) override
    {
        error = refusal;
        if (refusal.isEmpty())
            enabled = value;
        Q_EMIT changed();
    }
    void setStartHidden(bool) override {}
    void refreshLaunchAtLogin() override { ++refreshes; }
};

} // namespace talvenor::testing
