#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace talvenor {

class ActivationPolicy;
class LoginItem;
class PreferenceStore;

// A window is the main window when its object name is "main-window" or, failing that, its
// title is "Talvenor"; a dialog never is.
bool isMainWindow(const QWidget *window);

// The launch settings (start at login, start hidden) and the activation policy: a regular
// application while a main window is visible, an accessory one otherwise. Main thread only.
class LaunchSettingsService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool startHidden READ startHidden NOTIFY startHiddenChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
public:
    using WindowList = std::function<QList<QWidget *>()>;

    // `windows` lists the application's top-level windows (all of them by default).
    LaunchSettingsService(LoginItem &loginItem, PreferenceStore &sharedPreferences, ActivationPolicy &activationPolicy,
                          WindowList windows = {}, QObject *parent = nullptr);

    bool launchAtLogin() const { return m_launchAtLogin; }
    bool startHidden() const { return m_startHidden; }
    // Empty when the last change succeeded.
    QString errorMessage() const { return m_errorMessage; }

    void setLaunchAtLogin(bool enabled);
    void setStartHidden(bool hidden);
    // Takes the login item's state from the system again (it may have changed outside).
    void refreshLaunchAtLogin();
    // Hides the main window once per process when "start hidden" is on, right after the
    // current event; waits for a later call while no main window exists yet.
    void applyStartHidden();
    void updateActivationPolicy();
    // Decides the policy after the closing window is gone.
    void scheduleActivationPolicyUpdate();

Q_SIGNALS:
    void launchAtLoginChanged(bool launchAtLogin);
    void startHiddenChanged(bool startHidden);
    void errorMessageChanged(const QString &errorMessage);

private:
    void assignLaunchAtLogin(bool value);
    void assignErrorMessage(const QString &message);
    QList<QWidget *> mainWindows() const;

    LoginItem &m_loginItem;
    PreferenceStore &m_preferences;
    ActivationPolicy &m_activationPolicy;
    WindowList m_windows;
    bool m_launchAtLogin = false;
    bool m_startHidden = false;
    QString m_errorMessage;
    bool m_startHiddenApplied = false;
};

} // namespace talvenor
