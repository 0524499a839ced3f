/*
 * Declares the two adapters through which the settings pages reach the application's services. The
 * pages know only the abstract models, which keeps them apart from the services behind them. Both
 * adapters hold plain references and no copies of the state, so a service must outlive its
 * adapter.
 */
#pragma once

#include "screens/main/InputPermissionModel.h"
#include "screens/main/LaunchSettingsModel.h"

namespace talvenor {

// Declarations are enough for references, so users of this header do not pull in the services' own
// headers.
class LaunchSettingsService;
class PermissionManager;
class PermissionRelauncher;

// The input settings page's view of the permission model; restarts go through the relauncher,
// which runs one at a time.
class PermissionManagerInputModel final : public InputPermissionModel {
    Q_OBJECT
public:
    // The parent owns the model in the usual Qt way; the manager and the relauncher stay with the
    // caller.
    PermissionManagerInputModel(PermissionManager &permissions, PermissionRelauncher &relauncher,
                                QObject *parent = nullptr);

    bool isMicrophoneGranted() const override;
    bool isAccessibilityGranted() const override;
    bool isFnKeyConfiguredCorrectly() const override;
    bool isSuspended() const override;
    bool isRequestingMicrophone() const override;
    bool showsAccessibilityRecovery() const override;
    QUuid startMonitoring(std::chrono::milliseconds interval) override;
    void stopMonitoring(const QUuid &token) override;
    void requestAccessibility() override;
    void requestMicrophone() override;
    void openPrivacySettings(const QString &pane) override;
    void openKeyboardSettings() override;
    void restartAfterPermissionChange() override;
    bool isRestartInProgress() const override;
    void refresh(const QString &source) override;

private:
    // Not owned. Destroying the manager would end the signal connections, but the getters would
    // still use this reference.
    PermissionManager &m_permissions;
    PermissionRelauncher &m_relauncher;
};

// The general settings page's view of the launch settings.
class LaunchSettingsServiceModel final : public LaunchSettingsModel {
    Q_OBJECT
public:
    explicit LaunchSettingsServiceModel(LaunchSettingsService &service, QObject *parent = nullptr);

    bool launchAtLogin() const override;
    bool startHidden() const override;
    QString errorMessage() const override;
    void setLaunchAtLogin(bool enabled) override;
    void setStartHidden(bool hidden) override;
    void refreshLaunchAtLogin() override;

private:
    LaunchSettingsService &m_service;
};

} // namespace talvenor
