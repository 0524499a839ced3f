/*
 * Listens on the session bus for theme library changes and passes the theme id, if there is one,
 * to a handler. A signal enters handleMessage, which queues it, and handleInOrder then looks up
 * its sender, lets refusal decide and unpacks the argument. The queue and m_isHandling keep
 * signals in order although the sender lookup can let new ones in.
 */
#include "app/ThemeGalleryChangeListener.h"

#include "app/AppLogging.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <unistd.h>

namespace talvenor {

ThemeGalleryChangeListener::ThemeGalleryChangeListener(QString bundleIdentifier, Handler handler, QObject *parent)
    : QObject(parent)
    , m_bundleIdentifier(std::move(bundleIdentifier))
    , m_handler(std::move(handler))
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a bus the object stays usable but deaf, and isListening() remains false.
    if (!bus.isConnected())
        return;
    // The empty service name matches any sender, so the sender has to be checked for each signal
    // later on. The bundle identifier serves as the interface name.
    m_isListening = bus.connect(QString(), QString::fromLatin1(kObjectPath), m_bundleIdentifier,
                                QString::fromLatin1(kMember), this, SLOT(handleMessage(QDBusMessage)));
}

ThemeGalleryChangeListener::~ThemeGalleryChangeListener()
{
    if (m_isListening)
        QDBusConnection::sessionBus().disconnect(QString(), QString::fromLatin1(kObjectPath), m_bundleIdentifier,
                                                 QString::fromLatin1(kMember), this,
                                                 SLOT(handleMessage(QDBusMessage)));
}

std::optional<QString> ThemeGalleryChangeListener::themeGalleryChangeThemeID(const QVariantMap &userInfo)
{
    const QVariant value = userInfo.value(QStringLiteral("themeID"));
    // The type is compared exactly, with no conversion: a number 5 under this key gives no id,
    // where toString() alone would give "5".
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

QString ThemeGalleryChangeListener::refusal(const QString &errorName, std::optional<uint> senderUid, uint ownUid)
{
    static const QString kSenderLeft = QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");
    // With own uid 1000, a sender uid of 1000 returns an empty string and is accepted, while 1001
    // returns "from another user (uid 1001)".
    if (senderUid)
        return *senderUid == ownUid ? QString() : QStringLiteral("from another user (uid %1)").arg(*senderUid);
    // This is the one failed lookup that is accepted. Any other error refuses the signal, and so
    // does an empty error name without a uid, which is what handleInOrder passes when there is no
    // bus interface.
    if (errorName == kSenderLeft)
        return {};
    return QStringLiteral("its sender could not be checked (%1)")
        .arg(errorName.isEmpty() ? QStringLiteral("no session bus") : errorName);
}

void ThemeGalleryChangeListener::handleMessage(const QDBusMessage &message)
{
    // The sender check below waits for the bus, which may deliver the next signal meanwhile;
    // signals are handled one after the other, in their order.
    m_pending.append(message);
    // A nested call only leaves its message in the queue: if B arrives while the sender of A is
    // being looked up, the outer loop takes B once A is done.
    if (m_isHandling)
        return;
    m_isHandling = true;
    while (!m_pending.isEmpty())
        handleInOrder(m_pending.takeFirst());
    m_isHandling = false;
}

void ThemeGalleryChangeListener::handleInOrder(const QDBusMessage &message)
{
    // A session bus is the user's own, but anyone the bus admits could send; only the same
    // user's processes may steer the gallery.
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    QString errorName;
    std::optional<uint> senderUid;
    if (bus) {
        const QDBusReply<uint> reply = bus->serviceUid(message.service());
        if (reply.isValid())
            senderUid = reply.value();
        else
            errorName = reply.error().name();
    }
    if (const QString reason = refusal(errorName, senderUid, uint(::getuid())); !reason.isEmpty()) {
        qCWarning(lcApp).noquote() << "[AppViewModel] ignored a theme gallery signal:" << reason;
        return;
    }
    // Stays empty when there is no argument or its signature is neither of the two below. The
    // handler still runs then, with no theme id, so the change itself is reported.
    QVariantMap userInfo;
    const QList<QVariant> arguments = message.arguments();
    if (!arguments.isEmpty()) {
        const QVariant first = arguments.first();
        // QtDBus delivers a map as a still packed QDBusArgument, and its signature tells which map
        // type it can be read into.
        if (first.canConvert<QDBusArgument>()) {
            const QDBusArgument argument = first.value<QDBusArgument>();
            // dbus-send can only send string values (a{ss}); they read the same.
            if (argument.currentSignature() == QLatin1String("a{ss}")) {
                QMap<QString, QString> strings;
                argument >> strings;
                for (auto it = strings.cbegin(); it != strings.cend(); ++it)
                    userInfo.insert(it.key(), it.value());
            } else if (argument.currentSignature() == QLatin1String("a{sv}")) {
                argument >> userInfo;
            }
        } else
            userInfo = first.toMap();
    }
    m_handler(themeGalleryChangeThemeID(userInfo));
}

} // namespace talvenor
