/*
 * Builds keychain account names and labels from a role and a provider, and hands reads, saves and
 * removals to the credential store. Both save methods go through saveTrimmed, which chooses
 * between storing and removing; both reads go straight to the store under the account names the
 * saves use.
 */
#include "providers/ApiKeyKeychain.h"

namespace talvenor {

namespace {

const QString kLabelPrefix = QStringLiteral("Talvenor API Key \u2014 ");
const QString kRoleSeparator = QStringLiteral(" \u00B7 ");

} // namespace

ApiKeyKeychain::ApiKeyKeychain(SecureCredentialStore store)
    : m_store(std::move(store))
{
}

// Reads and saves look items up by this name, so changing its form leaves items that are already
// stored out of reach.
QString ApiKeyKeychain::accountName(ModelRole role, MultimodalProvider provider)
{
    return QStringLiteral("byok.") + rawValue(role) + QLatin1Char('.') + rawValue(provider);
}

QString ApiKeyKeychain::legacyAccountName(MultimodalProvider provider)
{
    return QStringLiteral("byok.") + rawValue(provider);
}

QString ApiKeyKeychain::label(ModelRole role, MultimodalProvider provider)
{
    return legacyLabel(provider) + kRoleSeparator + rawValue(role);
}

QString ApiKeyKeychain::legacyLabel(MultimodalProvider provider)
{
    return kLabelPrefix + multimodalProvider::displayName(provider);
}

QCoro::Task<bool> ApiKeyKeychain::save(QString key, ModelRole role, MultimodalProvider provider) const
{
    co_return co_await saveTrimmed(std::move(key), accountName(role, provider), label(role, provider));
}

QCoro::Task<bool> ApiKeyKeychain::saveLegacyProviderKey(QString key, MultimodalProvider provider) const
{
    co_return co_await saveTrimmed(std::move(key), legacyAccountName(provider), legacyLabel(provider));
}

QCoro::Task<KeychainTextRead> ApiKeyKeychain::readKey(ModelRole role, MultimodalProvider provider) const
{
    co_return co_await m_store.readText(accountName(role, provider));
}

QCoro::Task<KeychainTextRead> ApiKeyKeychain::readLegacyProviderKey(MultimodalProvider provider) const
{
    co_return co_await m_store.readText(legacyAccountName(provider));
}

QCoro::Task<bool> ApiKeyKeychain::saveTrimmed(QString key, QString account, QString label) const
{
    const QString trimmed = key.trimmed();
    // The store's results convert to true on failure, hence the negation here and below: a key of
    // "  " is removed, " k " is stored as "k".
    if (trimmed.isEmpty())
        co_return !(co_await m_store.remove(std::move(account)));
    co_return !(co_await m_store.save(trimmed.toUtf8(), std::move(account), std::move(label)));
}

} // namespace talvenor
