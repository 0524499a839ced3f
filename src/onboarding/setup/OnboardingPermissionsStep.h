#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace talvenor {

class InputPermissionModel;
class LaunchSettingsModel;
class OnboardingSwitchRow;

// The first onboarding page: the microphone and accessibility switches mirroring the real
// permission state (polled every second while the page is shown), a way out when an
// accessibility grant does not reach the running program, launch at login, and the privacy
// promises, which the page hands to the shell's preview column. Continue needs both permissions. The whole page ignores input while the
// permissions are suspended for a reset.
class OnboardingPermissionsStep : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        InputPermissionModel &permissions;
        LaunchSettingsModel &launchSettings;
        // Moves onboarding to its next step.
        std::function<void()> advance;
    };

    explicit OnboardingPermissionsStep(Dependencies dependencies, QWidget *parent = nullptr);
    ~OnboardingPermissionsStep() override;

    bool canContinue() const;
    // The privacy card for the shell's preview column: made with the page, placed by the shell
    // (which then owns it).
    QWidget *preview() const { return m_preview.data(); }
    bool isMonitoring() const { return !m_monitoringToken.isNull(); }

    // What the page does when it comes on screen and when it leaves; the show and hide events
    // call them, and so may a container that keeps the page alive off screen.
    void pageAppeared();
    void pageDisappeared();
    // The shell's Continue.
    void continueIfReady();

    void accessibilitySwitchChanged(bool requested);
    void microphoneSwitchChanged(bool requested);
    void openAccessibilitySettings();
    void requestRestart();

    OnboardingSwitchRow *accessibilityRow() const { return m_accessibilityRow; }
    OnboardingSwitchRow *microphoneRow() const { return m_microphoneRow; }
    OnboardingSwitchRow *launchAtLoginRow() const { return m_launchRow; }
    QWidget *recoveryBlock() const { return m_recovery; }
    QPushButton *restartButton() const { return m_restart; }
    QLabel *launchErrorLabel() const { return m_launchError; }

Q_SIGNALS:
    void canContinueChanged(bool canContinue);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void applyState();

    Dependencies m_dependencies;
    QUuid m_monitoringToken;
    bool m_lastCanContinue = false;
    OnboardingSwitchRow *m_accessibilityRow = nullptr;
    OnboardingSwitchRow *m_microphoneRow = nullptr;
    OnboardingSwitchRow *m_launchRow = nullptr;
    QWidget *m_recovery = nullptr;
    QPushButton *m_restart = nullptr;
    QLabel *m_launchError = nullptr;
    QPointer<QWidget> m_preview;
};

} // namespace talvenor
