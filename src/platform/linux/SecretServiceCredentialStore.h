#pragma once

#include "platform/CredentialStore.h"
#include "platform/linux/SecretServiceItemReader.h"
#include "platform/linux/SecretServiceState.h"

#include <chrono>

namespace talvenor {

// The desktop keychain through the Secret Service: QtKeychain writes and removes the secret
// (generic-password items with the attributes "server" = service and "user" = account), and
// every operation first asks the service whether its default collection is unlocked, because
// QtKeychain reads a locked collection as "entry not found" and a write to it blocks on an
// unlock dialog. Reads go to the Secret Service directly: QtKeychain reads through libsecret,
// whose 0.20 releases keep every answer of the service (about a kilobyte, and a managed take
// reads some nine times). On KDE, where QtKeychain keeps the items in KWallet instead, it
// reads them too. Main thread.
class SecretServiceCredentialStore : public CredentialStore {
    Q_OBJECT
public:
    // `operationTimeout` bounds each wait on the service.
    explicit SecretServiceCredentialStore(std::chrono::milliseconds operationTimeout = std::chrono::seconds(10),
                                          QObject *parent = nullptr);

    QCoro::Task<CredentialReadResult> read(QString service, QString account) override;
    QCoro::Task<CredentialWriteResult> save(QString service, QString account, QByteArray data,
                                            QString label) override;
    QCoro::Task<CredentialWriteResult> remove(QString service, QString account) override;

private:
    QCoro::Task<CredentialReadResult> readFromSecretService(QString service, QString account);

    std::chrono::milliseconds m_operationTimeout;
    SecretServiceState m_state;
    SecretServiceItemReader m_reader;
    bool m_readsFromSecretService;
};

} // namespace talvenor
