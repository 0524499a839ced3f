#pragma once

#include "platform/SigningKeyStore.h"

#include <QPointer>

namespace talvenor {

// Software signing keys kept in the desktop keychain: one generic-password item per key, its
// service the key's tag and its account kPrivateKeyAccount, holding the PKCS#8 bytes. Linux
// has no hardware key store, so the hardware token is never available. Main thread.
class KeychainSigningKeyStore : public SigningKeyStore {
    Q_OBJECT
public:
    static constexpr auto kPrivateKeyAccount = "private-key.pkcs8";

    // `keychain` must outlive the store.
    explicit KeychainSigningKeyStore(CredentialStore &keychain, QObject *parent = nullptr);

    bool isHardwareTokenAvailable() const override { return false; }
    QCoro::Task<SigningKeyLookup> find(QString tag) override;
    QCoro::Task<SigningKeyCreation> create(QString tag, QString label, SigningKeyToken token) override;

private:
    QPointer<CredentialStore> m_keychain;
};

} // namespace talvenor
