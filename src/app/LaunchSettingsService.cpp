/*
 * Keeps the launch settings in step with the login item and the preference store, and derives the
 * activation policy from the main windows that are visible. Changes are announced by signal only
 * when a value really differs. Hiding and delayed policy updates go through zero-length timers, so
 * they run from the event loop after the current event.
 */
#include "app/LaunchSettingsService.h"

#include "core/AppPreferenceKeys.h"
#include "platform/ActivationPolicy.h"
#include "platform/LoginItem.h"
#include "platform/PreferenceStore.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

namespace talvenor {

bool isMainWindow(const QWidget *window)
{
    // A dialog titled like the program (the themes' alerts) is no main window: the start-hidden
    // rule would hide it the moment it appeared, ending it without an answer.
    if (!window || qobject_cast<const QDialog *>(window))
        return false;
    if (window->objectName() == QLatin1String("main-window"))
        return true;
    return window->windowTitle() == QLatin1String("Talvenor");
}

LaunchSettingsService::LaunchSettingsService(LoginItem &loginItem, PreferenceStore &sharedPreferences,
                                             ActivationPolicy &activationPolicy, WindowList windows, QObject *parent)
    : QObject(parent)
    , m_loginItem(loginItem)
    , m_preferences(sharedPreferences)
    , m_activationPolicy(activationPolicy)
    , m_windows(windows ? std::move(windows) : WindowList([] { return QApplication::topLevelWidgets(); }))
{
    m_launchAtLogin = m_loginItem.status() == LoginItem::Status::Enabled;
    m_startHidden = m_preferences.value(QLatin1String(appkeys::kStartHidden), false).toBool();
}

void LaunchSettingsService::setLaunchAtLogin(bool enabled)
{
    // Cleared before the attempt, so that the same error twice in a row is announced twice: the
    // message goes to empty and back.
    assignErrorMessage({});
    const bool previous = m_launchAtLogin;
    // Shows the wanted state at once; if the login item refuses, `previous` is put back and
    // observers see a second change.
    assignLaunchAtLogin(enabled);
    const LoginItem::Result result = enabled ? m_loginItem.registerItem() : m_loginItem.unregisterItem();
    if (result.isSuccess) {
        // The system's status decides, not the request: a registration that succeeds but does not
        // read back as Enabled leaves the setting off.
        assignLaunchAtLogin(m_loginItem.status() == LoginItem::Status::Enabled);
    } else {
        assignLaunchAtLogin(previous);
        assignErrorMessage(result.errorMessage);
    }
}

void LaunchSettingsService::refreshLaunchAtLogin()
{
    assignLaunchAtLogin(m_loginItem.status() == LoginItem::Status::Enabled);
}

void LaunchSettingsService::setStartHidden(bool hidden)
{
    if (m_startHidden != hidden) {
        m_startHidden = hidden;
        Q_EMIT startHiddenChanged(hidden);
    }
    // Written even when the member already has this value, so the stored preference is brought in
    // line on each call.
    m_preferences.setValue(QLatin1String(appkeys::kStartHidden), hidden);
}

void LaunchSettingsService::applyStartHidden()
{
    if (!m_preferences.value(QLatin1String(appkeys::kStartHidden), false).toBool() || m_startHiddenApplied)
        return;
    const QList<QWidget *> windows = mainWindows();
    if (windows.isEmpty())
        return;
    // Set only once a main window was found; a call that came too early leaves the one chance
    // unused.
    m_startHiddenApplied = true;
    // The window may be in the middle of being shown (its content applies this when it
    // appears): hidden there, it would still be put on screen once its show event returns.
    for (QWidget *window : windows)
        QTimer::singleShot(0, window, &QWidget::hide);
    // Queued after the hides, so the policy is worked out with those windows already hidden.
    QTimer::singleShot(0, this, &LaunchSettingsService::updateActivationPolicy);
}

void LaunchSettingsService::updateActivationPolicy()
{
    // Without a main window this stays false, which gives the accessory policy.
    bool anyVisible = false;
    for (QWidget *window : mainWindows())
        anyVisible = anyVisible || window->isVisible();
    m_activationPolicy.setPolicy(anyVisible ? ActivationPolicy::Policy::Regular : ActivationPolicy::Policy::Accessory);
}

void LaunchSettingsService::scheduleActivationPolicyUpdate()
{
    QTimer::singleShot(0, this, &LaunchSettingsService::updateActivationPolicy);
}

void LaunchSettingsService::assignLaunchAtLogin(bool value)
{
    if (m_launchAtLogin == value)
        return;
    m_launchAtLogin = value;
    Q_EMIT launchAtLoginChanged(value);
}

void LaunchSettingsService::assignErrorMessage(const QString &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged(message);
}

QList<QWidget *> LaunchSettingsService::mainWindows() const
{
    QList<QWidget *> result;
    for (QWidget *window : m_windows()) {
        if (isMainWindow(window))
            result.append(window);
    }
    return result;
}

} // namespace talvenor
