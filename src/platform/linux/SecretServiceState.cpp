/*
 * Finds out over D-Bus whether the default keyring can be used, and sets the labels of items.
 * checkUnlocked checks the bus, then that both keyring services are the same, then looks up the
 * default collection and reads its lock state, stopping at the first obstacle. An empty optional
 * means success throughout. Nothing is cached, so an answer holds only for the moment it was
 * given.
 */
#include "platform/linux/SecretServiceState.h"

#include "platform/linux/SecretServiceBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace talvenor {

namespace {

using namespace secretService;

// The answer wraps the property in a variant, so the caller has to unwrap a QDBusVariant to get
// the value.
QDBusMessage propertyGet(const QString &path, const QString &interface, const QString &property)
{
    QDBusMessage message = methodCall(path, kPropertiesInterface, QStringLiteral("Get"));
    message << interface << property;
    return message;
}

// The names kwalletd owns on the session bus (Plasma 5 and 6).
const QStringList kWalletServiceNames{QStringLiteral("org.kde.kwalletd5"), QStringLiteral("org.kde.kwalletd6")};

// The unique name that owns `name` on the session bus; empty when none does.
QCoro::Task<QString> ownerOf(const QString &name, std::chrono::milliseconds timeout)
{
    // This goes to the bus daemon and not to the keyring, so methodCall, which fills in
    // kServiceName, cannot build it.
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    message << name;
    const QDBusMessage reply = co_await call(message, timeout);
    // The daemon answers an unowned name with an error, so an error, a time-out and a missing
    // owner all give the empty string.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return QString();
    co_return reply.arguments().constFirst().toString();
}

} // namespace

bool SecretServiceState::isKdeDesktop(const QProcessEnvironment &environment)
{
    const QString current = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP"));
    // The variable is a list separated by colons: "X:KDE" matches, "X:kde" does not. Once it is
    // set it decides alone, and the variables below are not consulted.
    if (!current.isEmpty())
        return current.split(QLatin1Char(':')).contains(QLatin1String("KDE"));
    const QString session = environment.value(QStringLiteral("DESKTOP_SESSION"));
    // DESKTOP_SESSION must match as a whole, while KDE_FULL_SESSION counts by being present,
    // whatever its value.
    return session == QLatin1String("kde") || session == QLatin1String("plasma")
           || environment.contains(QStringLiteral("KDE_FULL_SESSION"));
}

QCoro::Task<std::optional<CredentialError>> SecretServiceState::checkSameKeyring() const
{
    if (!isKdeDesktop(QProcessEnvironment::systemEnvironment()))
        co_return std::nullopt;
    const QString secretsOwner = co_await ownerOf(kServiceName, m_callTimeout);
    for (const QString &walletName : kWalletServiceNames) {
        const QString walletOwner = co_await ownerOf(walletName, m_callTimeout);
        // One process can own several names, so the unique names are compared. If both belong to
        // :1.42 the keyring is the same; :1.42 against :1.57 is a mismatch. A running wallet also
        // mismatches when nobody owns the Secret Service name, since that owner is empty.
        if (!walletOwner.isEmpty() && walletOwner != secretsOwner)
            co_return CredentialError{CredentialFailure::unavailable,
                                      QStringLiteral("KWallet keeps this desktop's passwords, but another program "
                                                     "provides the Secret Service; enable KWallet's Secret Service "
                                                     "support or stop kwalletd.")};
    }
    co_return std::nullopt;
}

SecretServiceState::SecretServiceState(std::chrono::milliseconds callTimeout)
    : m_callTimeout(callTimeout)
{
}

QCoro::Task<std::optional<CredentialError>> SecretServiceState::checkUnlocked() const
{
    // Tested first so that a missing bus gets its own message instead of the error of the first
    // failed call.
    if (!QDBusConnection::sessionBus().isConnected())
        co_return CredentialError{CredentialFailure::unavailable, QStringLiteral("No D-Bus session bus.")};
    if (auto mismatch = co_await checkSameKeyring())
        co_return mismatch;

    QDBusMessage readAlias = methodCall(kServicePath, kServiceInterface, QStringLiteral("ReadAlias"));
    readAlias << QStringLiteral("default");
    const QDBusMessage aliasReply = co_await call(readAlias, m_callTimeout);
    if (aliasReply.type() != QDBusMessage::ReplyMessage || aliasReply.arguments().isEmpty())
        co_return errorFromReply(aliasReply);
    const QString collection = qvariant_cast<QDBusObjectPath>(aliasReply.arguments().constFirst()).path();
    // "/" means the service runs but has no default keyring yet: writing would pop a dialog
    // asking the user to create one.
    if (collection.isEmpty() || collection == QLatin1String("/"))
        co_return CredentialError{CredentialFailure::unavailable, QStringLiteral("No default keyring.")};

    const QDBusMessage lockedReply = co_await call(propertyGet(collection, kCollectionInterface,
                                                               QStringLiteral("Locked")),
                                                   m_callTimeout);
    if (lockedReply.type() != QDBusMessage::ReplyMessage || lockedReply.arguments().isEmpty())
        co_return errorFromReply(lockedReply);
    const QVariant locked = qvariant_cast<QDBusVariant>(lockedReply.arguments().constFirst()).variant();
    // The type is checked because toBool turns an invalid value into false, which would read as
    // unlocked.
    if (locked.typeId() != QMetaType::Bool)
        co_return CredentialError{CredentialFailure::other, QStringLiteral("Unexpected keyring state.")};
    if (locked.toBool())
        co_return CredentialError{CredentialFailure::locked, QStringLiteral("The keyring is locked.")};
    co_return std::nullopt;
}

QCoro::Task<std::optional<CredentialError>> SecretServiceState::setLabel(QMap<QString, QString> attributes,
                                                                         QString label) const
{
    // The time limit applies to each call, not to the whole: with 10 seconds and three items, the
    // search and three Set calls may take up to 40.
    const ItemSearch found = co_await searchItems(std::move(attributes), m_callTimeout);
    if (found.error)
        co_return found.error;
    // Locked matches are not considered, so a keyring that locks just after a save ends here too.
    if (found.unlocked.isEmpty())
        co_return CredentialError{CredentialFailure::other, QStringLiteral("The saved item was not found.")};

    for (const QDBusObjectPath &item : found.unlocked) {
        QDBusMessage set = methodCall(item.path(), kPropertiesInterface, QStringLiteral("Set"));
        set << kItemInterface << QStringLiteral("Label") << QVariant::fromValue(QDBusVariant(label));
        const QDBusMessage reply = co_await call(set, m_callTimeout);
        // Set returns no arguments, so the reply type is enough. The first failure stops the loop,
        // and items already handled keep their new label.
        if (reply.type() != QDBusMessage::ReplyMessage)
            co_return errorFromReply(reply);
    }
    co_return std::nullopt;
}

} // namespace talvenor
