#include "platform/AccessibilityTrust.h"

#include "platform/ShellLogging.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

#include <atomic>

namespace talvenor {

namespace {

const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kStatusInterface = QStringLiteral("org.a11y.Status");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kCallTimeoutMs = 1000;
// Once the switch has been read, a later read that gets no answer keeps that answer, so it need
// not wait long: the hotkey reads it on the main thread once a second.
constexpr int kLaterReadTimeoutMs = 150;

// Each call goes to the session bus synchronously with a short time-out; a missing bus answers
// at once.
class AtspiAccessibilityTrust final : public AccessibilityTrust {
public:
    using AccessibilityTrust::AccessibilityTrust;

    bool isTrusted() const override
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kPropertiesInterface, QStringLiteral("Get"));
        call << kStatusInterface << QStringLiteral("IsEnabled");
        const bool hasAnswered = m_hasAnswered;
        const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(
            call, QDBus::Block, hasAnswered ? kLaterReadTimeoutMs : kCallTimeoutMs);
        // A bus too busy to answer in time has not turned the switch off: the hotkey, which
        // stops listening when trust goes, keeps the last answer then.
        const QDBusError::ErrorType error = reply.error().type();
        if (!reply.isValid() && hasAnswered && (error == QDBusError::NoReply || error == QDBusError::Timeout))
            return m_lastAnswer;
        m_lastAnswer = reply.isValid() && reply.value().variant().toBool();
        m_hasAnswered = true;
        return m_lastAnswer;
    }

    bool promptForTrust() override
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kPropertiesInterface, QStringLiteral("Set"));
        call << kStatusInterface << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() == QDBusMessage::ErrorMessage)
            qCWarning(lcShell).noquote() << "[Accessibility] cannot enable the accessibility bus:" << reply.errorMessage();
        return isTrusted();
    }

private:
    mutable std::atomic<bool> m_lastAnswer = false;
    mutable std::atomic<bool> m_hasAnswered = false;
};

} // namespace

std::unique_ptr<AccessibilityTrust> AccessibilityTrust::createAtspi(QObject *parent)
{
    return std::make_unique<AtspiAccessibilityTrust>(parent);
}

} // namespace talvenor
