#pragma once

#include "providers/ProviderKinds.h"
#include "providers/SecureCredentialStore.h"

namespace talvenor {

// The user's own API keys in the keychain: one item per role and provider
// ("byok.<role>.<provider>"), and the older one-per-provider item ("byok.<provider>") that is
// still read and written while older configurations are migrated.
class ApiKeyKeychain {
public:
    explicit ApiKeyKeychain(SecureCredentialStore store);

    static QString accountName(ModelRole role, MultimodalProvider provider);
    static QString legacyAccountName(MultimodalProvider provider);
    // "Talvenor API Key — <provider display name> · <role>"; the display name is localised.
    static QString label(ModelRole role, MultimodalProvider provider);
    // "Talvenor API Key — <provider display name>".
    static QString legacyLabel(MultimodalProvider provider);

    // Stores the key trimmed of white space and line breaks; a key that is blank after trimming
    // removes the item instead. True when the keychain did what was asked (removing a missing
    // item included).
    QCoro::Task<bool> save(QString key, ModelRole role, MultimodalProvider provider) const;
    QCoro::Task<bool> saveLegacyProviderKey(QString key, MultimodalProvider provider) const;

    // Keys are returned as stored, untrimmed; invalid UTF-8 reads as not found.
    QCoro::Task<KeychainTextRead> readKey(ModelRole role, MultimodalProvider provider) const;
    QCoro::Task<KeychainTextRead> readLegacyProviderKey(MultimodalProvider provider) const;

private:
    QCoro::Task<bool> saveTrimmed(QString key, QString account, QString label) const;

    SecureCredentialStore m_store;
};

} // namespace talvenor
