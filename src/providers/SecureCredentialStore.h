#pragma once

#include "platform/CredentialStore.h"
#include "providers/KeychainNamespace.h"

#include <QPointer>

namespace talvenor {

// A secret read as text. A read that failed (locked keyring, no keychain, denied) is never
// reported as "not found": callers must not take it for an empty key.
struct KeychainTextRead {
    CredentialReadResult::Status status = CredentialReadResult::Status::notFound;
    QString text;           // when found
    CredentialError error;  // when failed

    bool isFound() const { return status == CredentialReadResult::Status::found; }
    bool isNotFound() const { return status == CredentialReadResult::Status::notFound; }
    bool isFailed() const { return status == CredentialReadResult::Status::failed; }
    // The text when found, else empty; only for callers that have already handled a failure.
    QString textOrEmpty() const { return isFound() ? text : QString(); }
};

// The program's generic-password items: the one place that addresses them (service from the
// namespace, account per item). The keychain behind it is replaceable (a test double).
class SecureCredentialStore {
public:
    static constexpr auto kInstallationIdAccount = "managed.installation-id";

    // `keychain` must outlive every operation started through this value.
    SecureCredentialStore(KeychainNamespace names, CredentialStore &keychain);

    const KeychainNamespace &names() const { return m_names; }

    QCoro::Task<CredentialReadResult> read(QString account) const;
    // Bytes that are not valid UTF-8 read as not found.
    QCoro::Task<KeychainTextRead> readText(QString account) const;
    // Updates the item's value and label in place, or adds it.
    QCoro::Task<CredentialWriteResult> save(QByteArray data, QString account, QString label) const;
    // A missing item counts as removed.
    QCoro::Task<CredentialWriteResult> remove(QString account) const;

    // The installation id of the managed service (provisioned elsewhere; only read here).
    QCoro::Task<KeychainTextRead> readInstallationId() const;

private:
    KeychainNamespace m_names;
    QPointer<CredentialStore> m_keychain;
};

} // namespace talvenor
