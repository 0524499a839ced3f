/*
 * Sets a desktop property with one blocking call on the session bus. Only a method reply counts as
 * success; an error or a timeout gives false.
 */
#include "support/AccessibilitySwitch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace talvenor::testing {

bool setAccessibilitySwitch(bool isOn)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Set"));
    // Properties.Set expects its value as a D-Bus variant; a bare bool would send the signature
    // ssb instead of ssv.
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(isOn));
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

} // namespace talvenor::testing
