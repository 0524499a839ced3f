/*
 * Builds and sends D-Bus calls to the Secret Service and sorts their replies. A message from
 * methodCall goes through call, which suspends the coroutine; isAnswer then tests the reply, and
 * one that fails goes to errorFromReply. searchItems takes this whole path for one request.
 */
#include "platform/linux/SecretServiceBus.h"

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusPendingCall>

#include <QCoro/QCoroDBusPendingCall>

namespace talvenor::secretService {

QDBusMessage methodCall(const QString &path, const QString &interface, const QString &method)
{
    return QDBusMessage::createMethodCall(kServiceName, path, interface, method);
}

QCoro::Task<QDBusMessage> call(QDBusMessage message, std::chrono::milliseconds timeout)
{
    // The limit goes into the D-Bus call itself, so a silent service ends as an error reply and no
    // timer is needed here.
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message, int(timeout.count()));
    co_return co_await qCoro(pending).waitForFinished();
}

bool isAnswer(const QDBusMessage &reply, int arguments)
{
    // The count must match exactly, which lets callers index the arguments without further checks.
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == arguments;
}

CredentialError errorFromReply(const QDBusMessage &reply)
{
    // A normal reply of the wrong shape has no error name, so it ends below as unavailable with an
    // empty message.
    const QString name = reply.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || name == QLatin1String("org.freedesktop.DBus.Error.Timeout"))
        return {CredentialFailure::timedOut, QStringLiteral("The keyring service did not answer in time.")};
    if (name == QLatin1String("org.freedesktop.DBus.Error.AccessDenied")
        || name == QLatin1String("org.freedesktop.Secret.Error.IsLocked"))
        return {CredentialFailure::denied, reply.errorMessage()};
    // Service unknown, its activation failed, the bus went away, or the service misbehaved.
    return {CredentialFailure::unavailable, reply.errorMessage()};
}

QCoro::Task<ItemSearch> searchItems(Attributes attributes, std::chrono::milliseconds timeout)
{
    // Qt D-Bus can marshal the map only once its type is registered; the static does that a single
    // time.
    static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
    (void)registered;
    QDBusMessage search = methodCall(kServicePath, kServiceInterface, QStringLiteral("SearchItems"));
    search << QVariant::fromValue(attributes);
    const QDBusMessage found = co_await call(search, timeout);
    if (!isAnswer(found, 2))
        co_return ItemSearch{{}, {}, errorFromReply(found)};
    co_return ItemSearch{qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0)),
                         qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(1)), std::nullopt};
}

} // namespace talvenor::secretService
