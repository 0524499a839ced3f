/*
 * Adapts the permission manager, the relauncher and the launch settings service to the interfaces
 * that the settings pages work with. Nothing is cached: each getter reads the service at the time
 * of the call, and each command goes straight on to it. Changes travel back the other way, as the
 * constructors join the separate signals of a service into the single changed signal, after which
 * a page reads the getters again.
 */
#include "app/SettingsScreenModels.h"

#include "app/LaunchSettingsService.h"
#include "app/PermissionManager.h"
#include "app/PermissionRelauncher.h"

namespace talvenor {

PermissionManagerInputModel::PermissionManagerInputModel(PermissionManager &permissions,
                                                         PermissionRelauncher &relauncher, QObject *parent)
    : InputPermissionModel(parent)
    , m_permissions(permissions)
    , m_relauncher(relauncher)
{
    // The braced list compiles only while all its signals have the same type, so one with
    // different parameters needs a connect of its own. A new getter that reads the manager needs
    // its signal added here, or pages will not hear of its changes.
    for (auto signal : {&PermissionManager::isMicrophoneGrantedChanged, &PermissionManager::isAccessibilityGrantedChanged,
                        &PermissionManager::isFnKeyConfiguredCorrectlyChanged, &PermissionManager::isSuspendedChanged,
                        &PermissionManager::isRequestingMicrophoneChanged,
                        &PermissionManager::showsAccessibilityRecoveryChanged})
        connect(&m_permissions, signal, this, &InputPermissionModel::changed);
}

bool PermissionManagerInputModel::isMicrophoneGranted() const
{
    return m_permissions.isMicrophoneGranted();
}

bool PermissionManagerInputModel::isAccessibilityGranted() const
{
    return m_permissions.isAccessibilityGranted();
}

bool PermissionManagerInputModel::isFnKeyConfiguredCorrectly() const
{
    return m_permissions.isFnKeyConfiguredCorrectly();
}

bool PermissionManagerInputModel::isSuspended() const
{
    return m_permissions.isSuspended();
}

bool PermissionManagerInputModel::isRequestingMicrophone() const
{
    return m_permissions.isRequestingMicrophone();
}

bool PermissionManagerInputModel::showsAccessibilityRecovery() const
{
    return m_permissions.showsAccessibilityRecovery();
}

QUuid PermissionManagerInputModel::startMonitoring(std::chrono::milliseconds interval)
{
    // The caller has to keep the returned token, since stopMonitoring takes it to tell which
    // monitoring to end.
    return m_permissions.startMonitoring(interval);
}

void PermissionManagerInputModel::stopMonitoring(const QUuid &token)
{
    m_permissions.stopMonitoring(token);
}

void PermissionManagerInputModel::requestAccessibility()
{
    m_permissions.requestAccessibility();
}

void PermissionManagerInputModel::requestMicrophone()
{
    m_permissions.requestMicrophone();
}

void PermissionManagerInputModel::openPrivacySettings(const QString &pane)
{
    m_permissions.openPrivacySettings(pane);
}

void PermissionManagerInputModel::openKeyboardSettings()
{
    m_permissions.openKeyboardSettings();
}

void PermissionManagerInputModel::restartAfterPermissionChange()
{
    // The one command that goes to the relauncher and not to the permission manager.
    m_relauncher.requestPermissionRelaunch();
}

bool PermissionManagerInputModel::isRestartInProgress() const
{
    // Asked of the relauncher on each call; the constructor connects signals of the permission
    // manager only.
    return m_relauncher.isInProgress();
}

void PermissionManagerInputModel::refresh(const QString &source)
{
    m_permissions.refresh(source);
}

LaunchSettingsServiceModel::LaunchSettingsServiceModel(LaunchSettingsService &service, QObject *parent)
    : LaunchSettingsModel(parent)
    , m_service(service)
{
    // An error counts as a change as well, so a page that rereads everything on changed also picks
    // up a new or cleared message.
    connect(&m_service, &LaunchSettingsService::launchAtLoginChanged, this, &LaunchSettingsModel::changed);
    connect(&m_service, &LaunchSettingsService::startHiddenChanged, this, &LaunchSettingsModel::changed);
    connect(&m_service, &LaunchSettingsService::errorMessageChanged, this, &LaunchSettingsModel::changed);
}

bool LaunchSettingsServiceModel::launchAtLogin() const
{
    return m_service.launchAtLogin();
}

bool LaunchSettingsServiceModel::startHidden() const
{
    return m_service.startHidden();
}

QString LaunchSettingsServiceModel::errorMessage() const
{
    return m_service.errorMessage();
}

void LaunchSettingsServiceModel::setLaunchAtLogin(bool enabled)
{
    // No changed is emitted here: pages learn the outcome, be it a new value or an error, from the
    // service's own signals.
    m_service.setLaunchAtLogin(enabled);
}

void LaunchSettingsServiceModel::setStartHidden(bool hidden)
{
    m_service.setStartHidden(hidden);
}

void LaunchSettingsServiceModel::refreshLaunchAtLogin()
{
    m_service.refreshLaunchAtLogin();
}

} // namespace talvenor
