#pragma once

#include "platform/CredentialStore.h"
#include "platform/SigningKey.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace talvenor {

// Where a new signing key is made.
enum class SigningKeyToken {
    hardware, // a hardware key store that never lets the private key out
    keychain, // an ordinary key kept in the keychain
};

struct SigningKeyLookup {
    enum class Status { found, notFound, failed };

    Status status = Status::notFound;
    std::optional<SigningKey> key; // when found
    CredentialError error;         // when failed

    static SigningKeyLookup found(SigningKey key) { return {Status::found, std::move(key), {}}; }
    static SigningKeyLookup notFound() { return {}; }
    static SigningKeyLookup failed(CredentialError error) { return {Status::failed, std::nullopt, std::move(error)}; }

    bool isFound() const { return status == Status::found; }
    bool isNotFound() const { return status == Status::notFound; }
    bool isFailed() const { return status == Status::failed; }
};

struct SigningKeyCreation {
    std::optional<SigningKey> key; // absent when creation failed
    CredentialError error;         // when it failed
};

// Permanent signing keys addressed by an application tag.
//
// Contract every backend keeps: "not found" is answered only when the store is known to be
// readable, so a caller may create a key on "not found" and never on a failure (a locked or
// unreachable keychain must not lead to a second key under the same tag).
// Main thread, like the keychain it sits on.
class SigningKeyStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isHardwareTokenAvailable() const = 0;
    virtual QCoro::Task<SigningKeyLookup> find(QString tag) = 0;
    // Makes a new random P-256 key and stores it under `tag`, replacing any key stored there.
    virtual QCoro::Task<SigningKeyCreation> create(QString tag, QString label, SigningKeyToken token) = 0;
};

} // namespace talvenor
