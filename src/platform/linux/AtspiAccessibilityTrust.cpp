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

// Each call goes to the session bus synchronously with a short time-out: the checks run on
// the main thread at most once a second, and a missing bus answers at once.
class AtspiAccessibilityTrust final : public AccessibilityTrust {
public:
    using AccessibilityTrust::AccessibilityTrust;

    bool isTrusted() const override
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kPropertiesInterface, QStringLiteral("Get"));
        call << kStatusInterface << QStringLiteral("IsEnabled");
        const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
        // A bus too busy to answer in time has not turned the switch off: the hotkey, which
        // stops listening when trust goes, keeps the last answer then.
        if (!reply.isValid() && (reply.error().type() == QDBusError::NoReply || reply.error().type() == QDBusError::Timeout))
            return m_lastAnswer;
        m_lastAnswer = reply.isValid() && reply.value().variant().toBool();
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
};

} // namespace

std::unique_ptr<AccessibilityTrust> AccessibilityTrust::createAtspi(QObject *parent)
{
    return std::make_unique<AtspiAccessibilityTrust>(parent);
}

} // namespace talvenor
