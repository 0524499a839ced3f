#pragma once

#include "net/HttpExchange.h"
#include "platform/SigningKey.h"
#include "providers/ManagedBFFError.h"
#include "providers/SecureCredentialStore.h"

#include <QObject>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>
#include <variant>

namespace talvenor {

class Clock;
class SigningKeyStore;

// One managed request, signed and ready to send.
struct SignedRequest {
    HttpExchangeRequest exchange; // headers set, body as passed (none when empty), 60 s time-out
    QByteArray canonicalText;     // what was signed; carries no secret
};

using SignedRequestResult = std::variant<SignedRequest, ManagedBFFError>;
using SigningKeyResult = std::variant<ManagedBFFError, SigningKey>;

// Proof that a managed request comes from this installation: the installation id (provisioned
// elsewhere, only read here) and an ECDSA P-256 signature over a canonical description of the
// request, made with a key kept in the keychain. Every managed request is built here.
//
// Main thread, like the keychain it reads. The key found or made by the first signing is kept
// for every later one (a key is read-only once made); a lookup that fails keeps nothing, so the
// next signing asks the keychain again.
class ManagedInstallationIdentity : public QObject {
    Q_OBJECT
public:
    static constexpr auto kInstallationAccount = "managed.installation-id";

    // `keys` must outlive the identity; `clock` gives the signing time.
    ManagedInstallationIdentity(SecureCredentialStore credentials, SigningKeyStore &keys, Clock &clock,
                                QObject *parent = nullptr);

    // The stored installation id; nothing when it is absent, not UTF-8, or unreadable.
    QCoro::Task<std::optional<QString>> installationID() const;
    // The same read with its outcome: found, absent (also when not UTF-8), or failed (a locked
    // or unreachable keychain, which says nothing about whether an id is stored).
    QCoro::Task<KeychainTextRead> readInstallationID() const;

    // The kept signing key; else finds it, or creates it when the keychain definitely has none.
    // A keychain that cannot be read fails with `signing` and creates nothing; concurrent callers
    // that all find no key wait for one creation and then use that key.
    QCoro::Task<SigningKeyResult> signingKey();

    // Builds and signs one request. The method is sent exactly as given and signed upper-cased;
    // an empty body sends no body. The installation id is sent (not signed) when asked for and
    // stored.
    QCoro::Task<SignedRequestResult> signedRequest(QUrl url, QByteArray method, QByteArray body,
                                                   bool includeInstallationId);

    // method upper-cased, the percent-decoded path (no query), timestamp, nonce and body digest,
    // joined by single line feeds with none at the end.
    static QByteArray canonicalText(QByteArrayView method, const QUrl &url, QByteArrayView timestamp,
                                    QByteArrayView nonce, QByteArrayView bodyDigest);

Q_SIGNALS:
    // A key creation ended (made or not); callers waiting for it look the key up again.
    void signingKeyCreationEnded();

private:
    QCoro::Task<SigningKeyResult> createSigningKey();

    SecureCredentialStore m_credentials;
    SigningKeyStore &m_keys;
    Clock &m_clock;
    bool m_isCreatingKey = false;
    int m_creationCount = 0; // creations finished so far; a lookup that straddles one retries
    std::optional<SigningKey> m_signingKey; // once found or made
};

} // namespace talvenor
