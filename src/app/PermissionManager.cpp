/*
 * Keeps the permission flags in step with the system and asks for what is missing. Readings are
 * taken on the calling thread or on a single worker, and both ways end in publish, which updates
 * the flags, emits the changes and logs a line that differs from the last one. A serial number
 * drops a background reading that a later one has overtaken, and a generation id drops the answer
 * to a microphone request made before a suspension. Suspending stops the polling and turns
 * refreshes and requests into no-ops; nothing in this class lifts it.
 */
#include "app/PermissionManager.h"

#include "core/LanguageManager.h"
#include "core/LogText.h"
#include "core/MainThreadQueue.h"
#include "platform/AccessibilityTrust.h"
#include "platform/MicrophoneAccess.h"
#include "platform/SystemSettingsLinks.h"

#include <QDebug>
#include <QPointer>

namespace talvenor {

PermissionManager::PermissionManager(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    // One thread is enough, as m_isBackgroundReadingPending lets in one background reading at a
    // time.
    m_reader.setMaxThreadCount(1);
}

PermissionManager::~PermissionManager()
{
    // The worker uses the objects the dependencies refer to, so a reading under way must finish
    // first. An answer already posted may still arrive later; it then finds its guarded pointer
    // null.
    m_reader.waitForDone();
}

// The field is written before the signal goes out, so a slot that calls the getter sees the new
// value. An equal value emits nothing.
void PermissionManager::assign(bool &field, bool value, void (PermissionManager::*changed)(bool), PermissionManager *self)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(self->*changed)(value);
}

bool PermissionManager::hasRequiredPermissions() const
{
    // The Fn-key setting takes no part in this, and grants do not count while suspended.
    return !m_isSuspended && m_isMicrophoneGranted && m_isAccessibilityGranted;
}

PermissionManager::Reading PermissionManager::read(MicrophoneAccess &microphone, const AccessibilityTrust &accessibility,
                                                  const std::function<std::optional<int>()> &fnUsageType)
{
    // Every status but Authorized reads as not granted, the undetermined one included. For the Fn
    // key, an unset value and 0 give true, 2 gives false.
    return Reading{.isMicrophoneGranted = microphone.status() == MicrophoneAccess::Status::Authorized,
                   .isTrusted = accessibility.isTrusted(),
                   .isFnKeyConfiguredCorrectly = fnUsageType().value_or(0) == 0};
}

void PermissionManager::refresh(const QString &source)
{
    if (m_isSuspended)
        return;
    // A direct reading takes a number too, so that an older background reading cannot overwrite
    // it: the background one takes 5, this one makes it 6, and the late answer with 5 is dropped.
    ++m_readingSerial;
    publish(read(m_dependencies.microphone, m_dependencies.accessibility, m_dependencies.fnUsageType), source);
}

void PermissionManager::refreshInBackground(const QString &source)
{
    if (m_isSuspended || m_isBackgroundReadingPending)
        return;
    m_isBackgroundReadingPending = true;
    const quint64 serial = ++m_readingSerial;
    QPointer<PermissionManager> self(this);
    // The worker reads only what the manager's dependencies hold, and the manager waits for it
    // before it goes; the answer comes back through the main thread's queue.
    m_reader.start([self, serial, source, &microphone = m_dependencies.microphone,
                    &accessibility = m_dependencies.accessibility, fnUsageType = m_dependencies.fnUsageType] {
        const Reading reading = read(microphone, accessibility, fnUsageType);
        MainThreadQueue::shared().post([self, serial, source, reading] {
            if (!self)
                return;
            // Cleared before the checks below, because a reading that gets dropped must still let
            // the next one start.
            self->m_isBackgroundReadingPending = false;
            if (self->m_isSuspended || self->m_readingSerial != serial)
                return;
            self->publish(reading, source);
        });
    });
}

void PermissionManager::publish(const Reading &reading, const QString &source)
{
    // The flags are written one after the other, each with its own signal, so a slot on an early
    // one can still see old values in those that follow.
    assign(m_isMicrophoneGranted, reading.isMicrophoneGranted, &PermissionManager::isMicrophoneGrantedChanged, this);

    const bool trusted = reading.isTrusted;
    assign(m_isAccessibilityGranted, trusted, &PermissionManager::isAccessibilityGrantedChanged, this);
    // True once a prompt was made and trust is still missing 5000 ms later: 4999 ms gives false,
    // 5000 ms gives true. Without a prompt the request time is empty and the result stays false; a
    // grant turns it off again.
    const bool recovery = !trusted && m_accessibilityRequestTime
        && m_dependencies.clock.monotonicNow() - *m_accessibilityRequestTime >= kRecoveryDelay;
    assign(m_showsAccessibilityRecovery, recovery, &PermissionManager::showsAccessibilityRecoveryChanged, this);

    assign(m_isFnKeyConfiguredCorrectly, reading.isFnKeyConfiguredCorrectly,
           &PermissionManager::isFnKeyConfiguredCorrectlyChanged, this);

    // Depends on the accessibility grant alone, not on the microphone, and so has to come after
    // that flag is assigned.
    assign(m_canStartInputListening, m_isAccessibilityGranted, &PermissionManager::canStartInputListeningChanged, this);

    const QString diagnostic = QStringLiteral("mic=%1 ax=%2 listenEligible=%3")
                                   .arg(logText::boolText(m_isMicrophoneGranted),
                                        logText::boolText(m_isAccessibilityGranted),
                                        logText::boolText(m_canStartInputListening));
    // Polling comes through here again and again, so the line is logged only when one of the three
    // values changed; a different source alone does not count.
    if (m_lastDiagnostic != diagnostic) {
        qInfo().noquote() << QStringLiteral("[Permissions] source=") + source + QStringLiteral(" bundle=")
                + m_dependencies.bundleIdentifier + QStringLiteral(" path=") + m_dependencies.bundlePath
                + QLatin1Char(' ') + diagnostic;
        m_lastDiagnostic = diagnostic;
    }
    Q_EMIT refreshed(source);
}

// Each caller gets its own token and hands it back to stopMonitoring; the timer runs until the
// last one is returned. While suspended the token is not registered, and returning it changes
// nothing.
QUuid PermissionManager::startMonitoring(std::chrono::milliseconds interval)
{
    const QUuid token = QUuid::createUuid();
    if (m_isSuspended)
        return token;
    m_observers.insert(token);
    refresh(QStringLiteral("observe"));
    // One timer serves all observers and keeps the interval it was started with: a second call
    // asking for 200 ms while it runs at 1000 ms leaves it at 1000 ms.
    if (!m_monitoringTimer) {
        m_monitoringTimer = m_dependencies.clock.createTimer(this);
        QPointer<PermissionManager> self(this);
        connect(m_monitoringTimer.get(), &ClockTimer::timedOut, this, [self] {
            // Each tick runs as its own main-thread task, after whatever is handling events now.
            QMetaObject::invokeMethod(
                self.data(), [self] { if (self) self->refresh(QStringLiteral("poll")); }, Qt::QueuedConnection);
        });
        m_monitoringTimer->start(interval, ClockTimer::Mode::Repeating);
    }
    return token;
}

void PermissionManager::stopMonitoring(const QUuid &token)
{
    m_observers.remove(token);
    if (m_observers.isEmpty() && m_monitoringTimer) {
        m_monitoringTimer->stop();
        m_monitoringTimer.reset();
    }
}

void PermissionManager::requestMicrophone()
{
    if (m_isSuspended)
        return;
    // After a refusal or a restriction the user is sent to the settings page. The other two go
    // through the request, which for an authorized microphone comes down to a refresh.
    switch (m_dependencies.microphone.status()) {
    case MicrophoneAccess::Status::Restricted:
    case MicrophoneAccess::Status::Denied:
        openPrivacySettings(QStringLiteral("Microphone"));
        break;
    case MicrophoneAccess::Status::NotDetermined:
    case MicrophoneAccess::Status::Authorized:
        requestMicrophoneAccess();
        break;
    }
}

void PermissionManager::requestMicrophoneAccess(std::function<void()> completion)
{
    if (m_isSuspended || m_isRequestingMicrophone)
        return;
    // With the status already decided there is nothing to ask, and `completion` runs before this
    // call returns; otherwise it runs later from the event loop. A call turned away above does not
    // run it at all.
    if (m_dependencies.microphone.status() != MicrophoneAccess::Status::NotDetermined) {
        refresh(QStringLiteral("microphone-existing"));
        if (completion)
            completion();
        return;
    }
    assign(m_isRequestingMicrophone, true, &PermissionManager::isRequestingMicrophoneChanged, this);
    // The id travels with the request. suspend replaces it, so an answer from before then no
    // longer matches and neither changes a flag nor runs `completion`.
    const QUuid generation = m_generation;
    QPointer<PermissionManager> self(this);
    // The answer's bool is ignored: the refresh below reads the status again, so the flag has a
    // single source.
    m_dependencies.microphone.requestAccess([self, generation, completion = std::move(completion)](bool) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, completion] {
                if (!self || self->m_isSuspended || self->m_generation != generation)
                    return;
                assign(self->m_isRequestingMicrophone, false, &PermissionManager::isRequestingMicrophoneChanged, self);
                self->refresh(QStringLiteral("microphone-result"));
                if (completion)
                    completion();
            },
            Qt::QueuedConnection);
    });
}

void PermissionManager::requestAccessibility()
{
    if (m_isSuspended)
        return;
    // Read first, since the grant may have come after the last reading; then neither the prompt
    // nor the settings page is needed.
    refresh(QStringLiteral("accessibility-click"));
    if (m_isAccessibilityGranted)
        return;
    // The prompt is made once in the life of this object; later clicks open the settings page
    // instead.
    if (m_requestedAccessibility) {
        openPrivacySettings(QStringLiteral("Accessibility"));
        return;
    }
    m_requestedAccessibility = true;
    m_accessibilityRequestTime = m_dependencies.clock.monotonicNow();
    m_dependencies.accessibility.promptForTrust();
    refresh(QStringLiteral("accessibility-request"));
}

void PermissionManager::suspend()
{
    if (m_isSuspended)
        return;
    // Set before the rest is taken down, so that a slot reacting to one of these signals cannot
    // start a refresh or the polling again.
    assign(m_isSuspended, true, &PermissionManager::isSuspendedChanged, this);
    m_generation = QUuid::createUuid();
    if (m_monitoringTimer) {
        m_monitoringTimer->stop();
        m_monitoringTimer.reset();
    }
    m_observers.clear();
    // Withdrawn here because no refresh will do it any more. The two grant flags keep their last
    // values, but hasRequiredPermissions is false from now on.
    assign(m_canStartInputListening, false, &PermissionManager::canStartInputListeningChanged, this);
    assign(m_isRequestingMicrophone, false, &PermissionManager::isRequestingMicrophoneChanged, this);
}

void PermissionManager::openPrivacySettings(const QString &pane)
{
    if (m_isSuspended)
        return;
    if (pane == QLatin1String("Microphone"))
        openSettings(int(SystemSettingsLinks::Pane::Microphone));
    else if (pane == QLatin1String("Accessibility"))
        openSettings(int(SystemSettingsLinks::Pane::Accessibility));
}

void PermissionManager::openKeyboardSettings()
{
    openSettings(int(SystemSettingsLinks::Pane::Keyboard));
}

// The pane travels as an int because the header only forward-declares SystemSettingsLinks, so its
// nested enum cannot be named there.
void PermissionManager::openSettings(int pane)
{
    if (!m_dependencies.settingsLinks.open(SystemSettingsLinks::Pane(pane)))
        Q_EMIT settingsUnavailable(localizedString(QStringLiteral("permissions.settings_unavailable")));
}

} // namespace talvenor
