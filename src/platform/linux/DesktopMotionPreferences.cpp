#include "platform/linux/DesktopMotionPreferences.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

namespace talvenor::DesktopMotionPreferences {

namespace {

constexpr std::chrono::milliseconds kPortalTimeout{250};

std::optional<bool> boolFromSettingText(QString value)
{
    value = value.trimmed().toLower();
    if (value == QLatin1String("true") || value == QLatin1String("1") || value == QLatin1String("yes"))
        return true;
    if (value == QLatin1String("false") || value == QLatin1String("0") || value == QLatin1String("no"))
        return false;
    return std::nullopt;
}

} // namespace

bool readReduceMotion()
{
    if (const auto enabled = readPortalAnimationsEnabled(kPortalTimeout))
        return !*enabled;
    if (const auto enabled = readGtkAnimationsEnabled())
        return !*enabled;
    return false;
}

std::optional<bool> readPortalAnimationsEnabled(std::chrono::milliseconds timeout)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    const QDBusMessage reply = bus.call(call, QDBus::Block, static_cast<int>(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Read answers a variant that older portals wrap in a second variant.
    QVariant value = reply.arguments().constFirst();
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (value.userType() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

std::optional<bool> parseGtkAnimationsEnabled(const QString &settingsIni)
{
    bool inSettings = false;
    const QStringList lines = settingsIni.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inSettings = line == QLatin1String("[Settings]");
            continue;
        }
        if (!inSettings || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).trimmed() != QLatin1String("gtk-enable-animations"))
            continue;
        return boolFromSettingText(line.mid(equals + 1));
    }
    return std::nullopt;
}

std::optional<bool> readGtkAnimationsEnabled()
{
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    for (const char *folder : {"gtk-4.0", "gtk-3.0"}) {
        QFile file(configHome + QLatin1Char('/') + QLatin1String(folder) + QLatin1String("/settings.ini"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        if (const auto enabled = parseGtkAnimationsEnabled(QString::fromUtf8(file.readAll())))
            return enabled;
    }
    return std::nullopt;
}

} // namespace talvenor::DesktopMotionPreferences
