/*
 * Keeps signing keys as PKCS#8 bytes in a credential store and turns them back into keys on
 * demand. find() reads and parses, create() generates and saves; both are coroutines that wait for
 * the keychain and pass its errors on unchanged in their results. The keychain is held by a
 * guarded pointer, and once it is gone both answer with the same "unavailable" error.
 */
#include "platform/linux/KeychainSigningKeyStore.h"

#include "platform/PlatformLogging.h"

namespace talvenor {

namespace {

CredentialError keychainGone()
{
    return {CredentialFailure::unavailable, QStringLiteral("The keychain is not available.")};
}

} // namespace

KeychainSigningKeyStore::KeychainSigningKeyStore(CredentialStore &keychain, QObject *parent)
    : SigningKeyStore(parent)
    , m_keychain(&keychain)
{
}

QCoro::Task<SigningKeyLookup> KeychainSigningKeyStore::find(QString tag)
{
    if (!m_keychain)
        co_return SigningKeyLookup::failed(keychainGone());
    const CredentialReadResult read = co_await m_keychain->read(tag, QString::fromLatin1(kPrivateKeyAccount));
    // Failure is told apart from absence, so that a keychain that cannot be read is not taken for
    // one without the key, an answer that invites the caller to make a new one.
    if (read.isFailed())
        co_return SigningKeyLookup::failed(read.error);
    if (read.isNotFound())
        co_return SigningKeyLookup::notFound();
    // Bytes that are no key cannot sign anything the server would accept; answering "not
    // found" lets the caller replace them in place rather than fail every request forever.
    std::optional<SigningKey> key = SigningKey::fromPkcs8(read.data);
    if (!key) {
        qCWarning(lcPlatform) << "[Signing] The stored signing key is unreadable; a new one will be made";
        co_return SigningKeyLookup::notFound();
    }
    co_return SigningKeyLookup::found(std::move(*key));
}

QCoro::Task<SigningKeyCreation> KeychainSigningKeyStore::create(QString tag, QString label, SigningKeyToken token)
{
    if (token == SigningKeyToken::hardware)
        co_return SigningKeyCreation{std::nullopt, {CredentialFailure::unavailable,
                                                    QStringLiteral("No hardware key store on this system.")}};
    if (!m_keychain)
        co_return SigningKeyCreation{std::nullopt, keychainGone()};
    std::optional<SigningKey> key = SigningKey::generateP256();
    if (!key)
        co_return SigningKeyCreation{std::nullopt, {CredentialFailure::other, QStringLiteral("No key could be generated.")}};
    const CredentialWriteResult written =
        co_await m_keychain->save(tag, QString::fromLatin1(kPrivateKeyAccount), key->pkcs8(), label);
    // A value here is the error. The key is then dropped, since a key that was not stored could
    // not be found again later.
    if (written)
        co_return SigningKeyCreation{std::nullopt, *written};
    co_return SigningKeyCreation{std::move(key), {}};
}

} // namespace talvenor
