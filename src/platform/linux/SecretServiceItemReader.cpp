/*
 * Finds an item by its attributes, fetches its secret over a transfer session and decrypts it. A
 * read takes the kept session or opens one through openTransfer, and forget drops a session that
 * stopped working so that the next attempt opens another. Other reads can run during each
 * co_await, so m_session may change across it; the shared_ptr keeps the session that a read is
 * using alive.
 */
#include "platform/linux/SecretServiceItemReader.h"

#include "platform/linux/SecretServiceBus.h"
#include "platform/linux/SecretTransferKeys.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <memory>

namespace talvenor {

// Constant once built, because several reads may use it at the same time.
struct SecretServiceItemReader::Session {
    QString path;
    std::unique_ptr<SecretTransferKeys> keys; // none for the plain transfer
};

// Either session is set, or it is null and error tells why. Beside a session, error carries no
// meaning.
struct SecretServiceItemReader::OpenedSession {
    std::shared_ptr<const Session> session;
    CredentialError error;
};

namespace {

using namespace secretService;

using Session = SecretServiceItemReader::Session;
using OpenedSession = SecretServiceItemReader::OpenedSession;

CredentialError unreadableSecret()
{
    return {CredentialFailure::other, QStringLiteral("The keyring sent a secret that could not be read.")};
}

void closeSession(const QString &path)
{
    // Nothing waits for the answer: a session left open ends with our connection anyway.
    QDBusConnection::sessionBus().send(methodCall(path, kSessionInterface, QStringLiteral("Close")));
}

QCoro::Task<QDBusMessage> openSession(const QString &algorithm, const QVariant &input,
                                      std::chrono::milliseconds timeout)
{
    QDBusMessage open = methodCall(kServicePath, kServiceInterface, QStringLiteral("OpenSession"));
    // OpenSession expects a variant as its second argument. Without the QDBusVariant wrapper the
    // value would go out under its own type and the signature would not match.
    open << algorithm << QVariant::fromValue(QDBusVariant(input));
    co_return co_await call(open, timeout);
}

QCoro::Task<OpenedSession> openTransfer(std::chrono::milliseconds timeout)
{
    auto keys = std::make_unique<SecretTransferKeys>();
    const QByteArray ourKey = keys->publicKey();
    // An empty key means the key setup failed, so the service is not asked at all.
    if (ourKey.isEmpty())
        co_return OpenedSession{nullptr, {CredentialFailure::other, QStringLiteral("No key for the keyring session.")}};

    QDBusMessage reply = co_await openSession(QString::fromLatin1(SecretTransferKeys::algorithm), ourKey, timeout);
    if (isAnswer(reply, 2)) {
        const QByteArray peerKey = qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant().toByteArray();
        const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments().at(1)).path();
        // The service has already opened its session by now, so a peer key that cannot be used
        // must also close that session.
        if (!keys->agree(peerKey)) {
            closeSession(path);
            co_return OpenedSession{nullptr, unreadableSecret()};
        }
        co_return OpenedSession{std::make_shared<const Session>(Session{path, std::move(keys)}), {}};
    }
    // Just this error leads to the plain transfer. A time-out or a malformed reply ends the
    // attempt instead, so a passing failure does not switch off the encryption.
    if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.NotSupported"))
        co_return OpenedSession{nullptr, errorFromReply(reply)};

    // A service without the encrypted transfer gets the plain one, as libsecret then does too.
    reply = co_await openSession(QStringLiteral("plain"), QString(), timeout);
    if (!isAnswer(reply, 2))
        co_return OpenedSession{nullptr, errorFromReply(reply)};
    const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments().at(1)).path();
    // The null keys tell read that the value it receives is the secret itself.
    co_return OpenedSession{std::make_shared<const Session>(Session{path, nullptr}), {}};
}

// The (session, parameters, value, content type) structure of a secret; false when the reply
// holds something else.
bool readSecretStructure(const QVariant &argument, QByteArray &parameters, QByteArray &value)
{
    // Qt hands over a structure without a registered type as a QDBusArgument; anything else is not
    // the structure sought.
    if (argument.userType() != qMetaTypeId<QDBusArgument>())
        return false;
    const auto structure = argument.value<QDBusArgument>();
    // An object path, two byte arrays and a string. The signature is compared first because the
    // extraction operators below do not report a mismatch.
    if (structure.currentSignature() != QLatin1String("(oayays)"))
        return false;
    QDBusObjectPath session;
    QString contentType;
    structure.beginStructure();
    structure >> session >> parameters >> value >> contentType;
    structure.endStructure();
    return true;
}

// The item can be deleted between the search and GetSecret; read then reports it as not found, not
// as a failure.
bool isGone(const QDBusMessage &reply)
{
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.Secret.Error.NoSuchObject")
           || name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject");
}

} // namespace

SecretServiceItemReader::SecretServiceItemReader(std::chrono::milliseconds callTimeout)
    : m_callTimeout(callTimeout)
{
}

// A suspended read still uses the members when it resumes, so the reader must outlive its reads.
SecretServiceItemReader::~SecretServiceItemReader()
{
    if (m_session)
        closeSession(m_session->path);
}

QCoro::Task<CredentialReadResult> SecretServiceItemReader::read(Attributes attributes)
{
    const ItemSearch found = co_await searchItems(std::move(attributes), m_callTimeout);
    if (found.error)
        co_return CredentialReadResult::failed(*found.error);
    // Locked matches matter only when no unlocked one exists: one of each reads the unlocked item,
    // a locked one alone gives locked, and none at all gives not found.
    if (found.unlocked.isEmpty()) {
        if (!found.locked.isEmpty())
            co_return CredentialReadResult::failed({CredentialFailure::locked, QStringLiteral("The keyring is locked.")});
        co_return CredentialReadResult::notFound();
    }
    const QString item = found.unlocked.constFirst().path();

    // A second, new session when the service no longer knows ours (it restarted) or the secret
    // does not decrypt (a service that hashes the shared value without its leading zero bytes
    // disagrees in one session of 256).
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Asked for again in each attempt, since the previous one may have dropped the session.
        const OpenedSession opened = co_await session();
        if (!opened.session)
            co_return CredentialReadResult::failed(opened.error);

        QDBusMessage get = methodCall(item, kItemInterface, QStringLiteral("GetSecret"));
        get << QVariant::fromValue(QDBusObjectPath(opened.session->path));
        const QDBusMessage reply = co_await call(get, m_callTimeout);
        // This test and the next come before isAnswer, which would turn both of these error
        // replies into plain failures.
        if (isGone(reply))
            co_return CredentialReadResult::notFound();
        if (reply.errorName() == QLatin1String("org.freedesktop.Secret.Error.NoSession")) {
            forget(opened.session);
            continue;
        }
        QByteArray parameters;
        QByteArray value;
        if (!isAnswer(reply, 1))
            co_return CredentialReadResult::failed(errorFromReply(reply));
        if (!readSecretStructure(reply.arguments().constFirst(), parameters, value))
            co_return CredentialReadResult::failed(unreadableSecret());
        if (!opened.session->keys)
            co_return CredentialReadResult::found(value);
        // An empty secret arrives as one block of padding and decrypts to a set optional without
        // bytes, so it counts as found.
        if (std::optional<QByteArray> secret = opened.session->keys->decrypt(parameters, value))
            co_return CredentialReadResult::found(std::move(*secret));
        // After the first attempt this makes the loop open a new session; after the second it
        // leaves no unusable one for later reads.
        forget(opened.session);
    }
    co_return CredentialReadResult::failed(unreadableSecret());
}

QCoro::Task<SecretServiceItemReader::OpenedSession> SecretServiceItemReader::session()
{
    if (m_session)
        co_return OpenedSession{m_session, {}};
    OpenedSession opened = co_await openTransfer(m_callTimeout);
    if (!opened.session)
        co_return opened;
    // Another read may have opened one meanwhile.
    if (m_session) {
        // The surplus session is the one just opened. Closing it leaves a single kept session, the
        // one the destructor closes.
        closeSession(opened.session->path);
        co_return OpenedSession{m_session, {}};
    }
    m_session = opened.session;
    co_return opened;
}

void SecretServiceItemReader::forget(const std::shared_ptr<const Session> &session)
{
    // Two reads can fail on the same session. The first drops it; the second must then leave alone
    // the newer session that may have taken its place.
    if (m_session != session)
        return;
    closeSession(session->path);
    m_session.reset();
}

} // namespace talvenor
