/*
 * Passes credential operations on to a keychain, adding the service name of the namespace to the
 * account it is given. The text reads are layered: readInstallationId calls readText with a fixed
 * account, and readText calls read and decodes the bytes. The coroutines take their arguments by
 * value, so these live on in the coroutine frame while it is suspended.
 */
#include "providers/SecureCredentialStore.h"

#include <QStringDecoder>

namespace talvenor {

namespace {

CredentialError keychainGone()
{
    return {CredentialFailure::unavailable, QStringLiteral("The keychain is not available.")};
}

} // namespace

SecureCredentialStore::SecureCredentialStore(KeychainNamespace names, CredentialStore &keychain)
    : m_names(std::move(names))
    , m_keychain(&keychain)
{
}

QCoro::Task<CredentialReadResult> SecureCredentialStore::read(QString account) const
{
    // The QPointer turns null once the keychain object is destroyed. It is tested before the call
    // only, which is why the keychain must outlive an operation already started.
    if (!m_keychain)
        co_return CredentialReadResult::failed(keychainGone());
    co_return co_await m_keychain->read(m_names.serviceName(), account);
}

QCoro::Task<KeychainTextRead> SecureCredentialStore::readText(QString account) const
{
    const CredentialReadResult result = co_await read(std::move(account));
    if (result.isFailed())
        co_return KeychainTextRead{CredentialReadResult::Status::failed, {}, result.error};
    if (result.isNotFound())
        co_return KeychainTextRead{};
    // Stateless makes a sequence cut off at the end an error, instead of keeping it for a next
    // chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Must be a QString, not auto: decode returns a lazy object, and hasError means something only
    // after the conversion has run.
    QString text = decoder.decode(result.data);
    if (decoder.hasError())
        co_return KeychainTextRead{};
    co_return KeychainTextRead{CredentialReadResult::Status::found, std::move(text), {}};
}

QCoro::Task<CredentialWriteResult> SecureCredentialStore::save(QByteArray data, QString account,
                                                               QString label) const
{
    if (!m_keychain)
        co_return keychainGone();
    co_return co_await m_keychain->save(m_names.serviceName(), account, std::move(data), std::move(label));
}

QCoro::Task<CredentialWriteResult> SecureCredentialStore::remove(QString account) const
{
    if (!m_keychain)
        co_return keychainGone();
    co_return co_await m_keychain->remove(m_names.serviceName(), account);
}

QCoro::Task<KeychainTextRead> SecureCredentialStore::readInstallationId() const
{
    co_return co_await readText(QString::fromLatin1(kInstallationIdAccount));
}

} // namespace talvenor
