/*
 * Signs managed requests with a per-installation key. signedRequest fixes a timestamp, nonce and
 * body digest, joins them in canonicalText, gets a key from signingKey and signs that text.
 * signingKey answers from the kept key, then from the key store, and only then through
 * createSigningKey. The creating flag, the creation counter and the signal together let
 * overlapping callers end up with one key. The object may be deleted during a co_await, so members
 * are touched afterwards only behind a QPointer check.
 */
#include "providers/ManagedInstallationIdentity.h"

#include "platform/Clock.h"
#include "platform/SigningKeyStore.h"
#include "providers/ProvidersLogging.h"

#include <QPointer>
#include <QUuid>

#include <QCoro/QCoroSignal>

namespace talvenor {

namespace {

// Upper-case UUID text of 36 characters, used for both the nonce and the request id.
QByteArray newUuidText()
{
    return QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
}

ManagedBFFError signingError()
{
    return ManagedBFFError::of(ManagedBFFError::Kind::signing);
}

} // namespace

ManagedInstallationIdentity::ManagedInstallationIdentity(SecureCredentialStore credentials, SigningKeyStore &keys,
                                                         Clock &clock, QObject *parent)
    : QObject(parent)
    , m_credentials(std::move(credentials))
    , m_keys(keys)
    , m_clock(clock)
{
}

QCoro::Task<KeychainTextRead> ManagedInstallationIdentity::readInstallationID() const
{
    KeychainTextRead read = co_await m_credentials.readText(QString::fromLatin1(kInstallationAccount));
    if (read.isFailed())
        qCWarning(lcProviders) << "[Managed] Installation id unreadable:" << credentialFailureName(read.error.failure);
    co_return read;
}

// Folds a failed read into the same empty answer as an absent id; the failure has by then been
// logged in readInstallationID.
QCoro::Task<std::optional<QString>> ManagedInstallationIdentity::installationID() const
{
    const KeychainTextRead read = co_await readInstallationID();
    if (!read.isFound())
        co_return std::nullopt;
    co_return read.text;
}

QCoro::Task<SigningKeyResult> ManagedInstallationIdentity::signingKey()
{
    // Returned as a copy made here: QCoro moves from any other lvalue handed to co_return.
    if (m_signingKey)
        co_return SigningKeyResult(*m_signingKey);
    // Must be taken before the first co_await: once resumed, `this` may already be gone, and only
    // the pointer can tell.
    QPointer<ManagedInstallationIdentity> self(this);
    const QString tag = m_credentials.names().signingKeyTag();
    for (;;) {
        // Read before the lookup starts, so the comparison below can tell that its answer is out
        // of date. Example: callers A and B both start at 0 and both find nothing; A creates a key
        // and the counter becomes 1. B's answer predates that key, 0 differs from 1, and B looks
        // again instead of creating a second one.
        const int creationsBefore = m_creationCount;
        const SigningKeyLookup lookup = co_await m_keys.find(tag);
        if (!self)
            co_return signingError();
        if (lookup.isFound()) {
            m_signingKey = *lookup.key;
            co_return *lookup.key;
        }
        if (lookup.isFailed()) {
            // Creating a key now would replace one the backend knows with one it has never seen.
            qCWarning(lcProviders) << "[Managed] Signing key unreadable:" << credentialFailureName(lookup.error.failure);
            co_return signingError();
        }
        // There is no suspension between this test and createSigningKey setting the flag, because
        // a QCoro task runs at once up to its first co_await. On a single thread, no second caller
        // can slip in between.
        if (m_isCreatingKey) {
            QPointer<ManagedInstallationIdentity> self(this);
            co_await qCoro(this, &ManagedInstallationIdentity::signingKeyCreationEnded);
            if (!self)
                co_return signingError();
            // Looks up again instead of taking over the other caller's result: after a successful
            // creation the key is found, and after a failed one this caller may go on to try a
            // creation itself.
            continue;
        }
        if (creationsBefore != m_creationCount)
            continue; // a key was made while this lookup was on its way
        co_return co_await createSigningKey();
    }
}

// Makes at most two attempts, the second one with the keychain token, so a hardware token that
// refuses does not leave the installation without a key. Call it only when a lookup has found no
// key and no creation is running.
QCoro::Task<SigningKeyResult> ManagedInstallationIdentity::createSigningKey()
{
    QPointer<ManagedInstallationIdentity> self(this);
    m_isCreatingKey = true;
    const QString tag = m_credentials.names().signingKeyTag();
    const QString label = m_credentials.names().managedSigningKeyLabel;
    const SigningKeyToken firstToken =
        m_keys.isHardwareTokenAvailable() ? SigningKeyToken::hardware : SigningKeyToken::keychain;
    SigningKeyCreation created = co_await m_keys.create(tag, label, firstToken);
    // `self` is tested here as well because the second attempt reaches m_keys through the object.
    if (!created.key && self)
        created = co_await m_keys.create(tag, label, SigningKeyToken::keychain);
    if (!self)
        co_return signingError();
    // Flag and counter change before the signal, since a waiter that resumes during the emit must
    // see the creation as ended. They change after a failure too; otherwise waiters would never be
    // released.
    m_isCreatingKey = false;
    ++m_creationCount;
    Q_EMIT signingKeyCreationEnded();
    if (!created.key) {
        qCWarning(lcProviders) << "[Managed] Signing key could not be created:"
                               << credentialFailureName(created.error.failure);
        co_return signingError();
    }
    m_signingKey = *created.key;
    co_return *created.key;
}

// The order and the separators are part of what is signed, so changing either changes every
// signature. Example: method "get" with path and query "/v1/a%20b?x=1" starts the text with "GET",
// a line feed and "/v1/a b".
QByteArray ManagedInstallationIdentity::canonicalText(QByteArrayView method, const QUrl &url, QByteArrayView timestamp,
                                                      QByteArrayView nonce, QByteArrayView bodyDigest)
{
    QByteArray text = method.toByteArray().toUpper();
    text += '\n';
    text += url.path(QUrl::FullyDecoded).toUtf8();
    text += '\n';
    text += timestamp;
    text += '\n';
    text += nonce;
    text += '\n';
    text += bodyDigest;
    return text;
}

// The arguments are taken by value so that they live in the coroutine frame and survive each
// suspension.
QCoro::Task<SignedRequestResult> ManagedInstallationIdentity::signedRequest(QUrl url, QByteArray method,
                                                                            QByteArray body,
                                                                            bool includeInstallationId)
{
    const QByteArray timestamp = QByteArray::number(m_clock.wallNow().toSecsSinceEpoch());
    const QByteArray nonce = newUuidText();
    const QByteArray bodyDigest = SigningKey::sha256(body).toHex();
    // An empty body still has a digest of 64 hex digits, so an empty text here means that hashing
    // gave no result.
    if (bodyDigest.isEmpty())
        co_return signingError();
    const QByteArray canonical = canonicalText(method, url, timestamp, nonce, bodyDigest);

    QPointer<ManagedInstallationIdentity> self(this);
    SigningKeyResult key = co_await signingKey();
    if (auto *error = std::get_if<ManagedBFFError>(&key))
        co_return *error;
    const std::optional<QByteArray> signature = std::get<SigningKey>(key).signSha256(canonical);
    if (!signature)
        co_return signingError();

    std::optional<QString> installationId;
    // installationID runs on the object, which may have been deleted while the key was being
    // fetched.
    if (includeInstallationId && self)
        installationId = co_await installationID();

    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    // Timestamp, nonce and digest are the same variables that went into the canonical text;
    // recomputing one here would send a value that the signature does not cover.
    request.setRawHeader("X-Timestamp", timestamp);
    request.setRawHeader("X-Nonce", nonce);
    request.setRawHeader("X-Body-SHA256", bodyDigest);
    request.setRawHeader("X-Signature", signature->toBase64());
    QByteArray requestId = newUuidText();
    // Keeps the request id distinct from the nonce, so the two headers never carry the same value.
    while (requestId == nonce)
        requestId = newUuidText();
    request.setRawHeader("X-Request-Id", requestId);
    if (installationId)
        request.setRawHeader("X-Installation-Id", installationId->toUtf8());
    else if (includeInstallationId)
        qCWarning(lcProviders) << "[Managed] No installation id stored; the request goes without one";

    SignedRequest signedRequest;
    signedRequest.exchange.request = std::move(request);
    signedRequest.exchange.method = std::move(method);
    signedRequest.exchange.body = std::move(body);
    signedRequest.exchange.timeout = std::chrono::seconds(60);
    signedRequest.exchange.isResendable = false; // the backend spends the nonce on receipt
    // What identifies this installation to the backend, should an error text repeat it.
    signedRequest.exchange.secrets = {QString::fromLatin1(signature->toBase64())};
    // The id joins the secrets only if it was really sent; the signature is listed in either case.
    if (installationId)
        signedRequest.exchange.secrets.append(*installationId);
    signedRequest.canonicalText = canonical;
    co_return signedRequest;
}

} // namespace talvenor
