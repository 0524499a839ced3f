#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class AccessibilityTrust;
class MicrophoneAccess;
class SystemSettingsLinks;

// The permissions dictation needs (microphone, accessibility) and the Fn-key setting, as
// observable flags. Refreshes on demand, polls while a permission screen asks it to, asks the
// system, opens the desktop's settings when asking no longer helps, can be suspended for a
// permission reset, and relaunches the program after a grant. Main thread only; the one
// exception is `refreshInBackground`, whose reading of the system (the microphone probe and the
// accessibility switch, both thread-safe) runs on a worker of its own and is published back on
// the main thread.
class PermissionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isMicrophoneGranted READ isMicrophoneGranted NOTIFY isMicrophoneGrantedChanged)
    Q_PROPERTY(bool isAccessibilityGranted READ isAccessibilityGranted NOTIFY isAccessibilityGrantedChanged)
    Q_PROPERTY(bool isFnKeyConfiguredCorrectly READ isFnKeyConfiguredCorrectly NOTIFY isFnKeyConfiguredCorrectlyChanged)
    Q_PROPERTY(bool canStartInputListening READ canStartInputListening NOTIFY canStartInputListeningChanged)
    Q_PROPERTY(bool isSuspended READ isSuspended NOTIFY isSuspendedChanged)
    Q_PROPERTY(bool isRequestingMicrophone READ isRequestingMicrophone NOTIFY isRequestingMicrophoneChanged)
    Q_PROPERTY(bool showsAccessibilityRecovery READ showsAccessibilityRecovery NOTIFY showsAccessibilityRecoveryChanged)
public:
    static constexpr std::chrono::milliseconds kRecoveryDelay{5000};
    static constexpr std::chrono::milliseconds kPollingInterval{1000};

    struct Dependencies {
        MicrophoneAccess &microphone;
        AccessibilityTrust &accessibility;
        SystemSettingsLinks &settingsLinks;
        Clock &clock;
        // The system's Fn-key action setting (0: no action). None means unset, which reads as
        // 0; Linux has no such setting, so the default never blocks.
        std::function<std::optional<int>()> fnUsageType = [] { return std::optional<int>(); };
        // For the diagnostic line.
        QString bundleIdentifier;
        QString bundlePath;
    };

    explicit PermissionManager(Dependencies dependencies, QObject *parent = nullptr);
    ~PermissionManager() override;

    bool isMicrophoneGranted() const { return m_isMicrophoneGranted; }
    bool isAccessibilityGranted() const { return m_isAccessibilityGranted; }
    bool isFnKeyConfiguredCorrectly() const { return m_isFnKeyConfiguredCorrectly; }
    bool canStartInputListening() const { return m_canStartInputListening; }
    bool isSuspended() const { return m_isSuspended; }
    bool isRequestingMicrophone() const { return m_isRequestingMicrophone; }
    bool showsAccessibilityRecovery() const { return m_showsAccessibilityRecovery; }
    bool hasRequiredPermissions() const;
    bool isMonitoring() const { return m_monitoringTimer != nullptr; }

    void refresh(const QString &source);
    // The same reading without waiting for it: the sound server's probe and the accessibility
    // bus cost milliseconds that the hotkey's key-down must not spend before the capsule shows.
    // The answer is published like `refresh`'s, unless a later refresh or a suspension came
    // first; a reading already under way takes this request with it.
    void refreshInBackground(const QString &source);
    QUuid startMonitoring(std::chrono::milliseconds interval = kPollingInterval);
    void stopMonitoring(const QUuid &token);
    void requestMicrophone();
    void requestMicrophoneAccess(std::function<void()> completion = {});
    void requestAccessibility();
    void suspend();
    // "Microphone" or "Accessibility".
    void openPrivacySettings(const QString &pane);
    void openKeyboardSettings();

Q_SIGNALS:
    void isMicrophoneGrantedChanged(bool value);
    void isAccessibilityGrantedChanged(bool value);
    void isFnKeyConfiguredCorrectlyChanged(bool value);
    void canStartInputListeningChanged(bool value);
    void isSuspendedChanged(bool value);
    void isRequestingMicrophoneChanged(bool value);
    void showsAccessibilityRecoveryChanged(bool value);
    // Every refresh that ran (none while suspended), with the source that asked for it.
    void refreshed(const QString &source);
    // The desktop has no settings program to open; `message` is for the user.
    void settingsUnavailable(const QString &message);

private:
    struct Reading {
        bool isMicrophoneGranted = false;
        bool isTrusted = false;
        bool isFnKeyConfiguredCorrectly = false;
    };
    static Reading read(MicrophoneAccess &microphone, const AccessibilityTrust &accessibility,
                        const std::function<std::optional<int>()> &fnUsageType);
    void publish(const Reading &reading, const QString &source);
    void openSettings(int pane);
    static void assign(bool &field, bool value, void (PermissionManager::*changed)(bool), PermissionManager *self);

    Dependencies m_dependencies;
    std::unique_ptr<ClockTimer> m_monitoringTimer;
    QSet<QUuid> m_observers;
    QUuid m_generation = QUuid::createUuid();
    bool m_requestedAccessibility = false;
    std::optional<MonotonicTime> m_accessibilityRequestTime;
    std::optional<QString> m_lastDiagnostic;
    // Counts the readings begun; a background reading publishes only if none began after it.
    quint64 m_readingSerial = 0;
    bool m_isBackgroundReadingPending = false;

    bool m_isMicrophoneGranted = false;
    bool m_isAccessibilityGranted = false;
    bool m_isFnKeyConfiguredCorrectly = false;
    bool m_canStartInputListening = false;
    bool m_isSuspended = false;
    bool m_isRequestingMicrophone = false;
    bool m_showsAccessibilityRecovery = false;

    // Last, so that it is waited for before anything a reading touches goes.
    QThreadPool m_reader;
};

} // namespace talvenor
