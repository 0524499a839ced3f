#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace talvenor {

// Why a keychain operation did not happen. None of these means "the item does not exist":
// a caller that gets one must not act as if the secret were empty.
enum class CredentialFailure {
    locked,      // the keyring is locked; reading would see nothing, writing would prompt
    unavailable, // no Secret Service (no session bus, service absent, no default keyring)
    denied,      // the service refused access
    timedOut,    // the service did not answer in time
    other,
};

// The user-facing reason; its message never carries a secret, only the service's own words.
struct CredentialError {
    CredentialFailure failure = CredentialFailure::other;
    QString message;

    friend bool operator==(const CredentialError &, const CredentialError &) = default;
};

struct CredentialReadResult {
    enum class Status { found, notFound, failed };

    Status status = Status::notFound;
    QByteArray data;      // the secret when found
    CredentialError error; // when failed

    static CredentialReadResult found(QByteArray data) { return {Status::found, std::move(data), {}}; }
    static CredentialReadResult notFound() { return {}; }
    static CredentialReadResult failed(CredentialError error) { return {Status::failed, {}, std::move(error)}; }

    bool isFound() const { return status == Status::found; }
    bool isNotFound() const { return status == Status::notFound; }
    bool isFailed() const { return status == Status::failed; }
};

// Absent on success.
using CredentialWriteResult = std::optional<CredentialError>;

// Generic-password items of the desktop keychain, addressed by service and account.
//
// Contract every backend keeps:
// - "not found" is answered only when the keychain is known to be reachable and unlocked;
//   otherwise the read fails, so no caller mistakes an unreadable secret for a missing one;
// - no operation waits for the user: a keychain that would need an unlock prompt fails with
//   `locked` and nothing is written;
// - saving updates the existing item in place (value and label) or adds it; never
//   delete-then-add;
// - removing an item that does not exist succeeds.
// Called on the main thread; operations run asynchronously and never block it.
class CredentialStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<CredentialReadResult> read(QString service, QString account) = 0;
    virtual QCoro::Task<CredentialWriteResult> save(QString service, QString account, QByteArray data,
                                                    QString label) = 0;
    virtual QCoro::Task<CredentialWriteResult> remove(QString service, QString account) = 0;
};

// A name for a failure kind in log lines ("locked", "unavailable", ...).
QString credentialFailureName(CredentialFailure failure);

} // namespace talvenor
