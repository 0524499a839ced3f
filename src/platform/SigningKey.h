#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

namespace talvenor {

// A P-256 private key for signing requests. Copies share one key; a key is read-only once
// made, so it may be used from any thread.
class SigningKey {
public:
    // A new random key; absent when the library cannot make one.
    static std::optional<SigningKey> generateP256();
    // The key stored as PKCS#8 DER; absent when the bytes are not a P-256 private key.
    static std::optional<SigningKey> fromPkcs8(const QByteArray &der);

    // PKCS#8 DER, the form the keychain keeps.
    QByteArray pkcs8() const;
    // The public half as DER SubjectPublicKeyInfo, the form a server is given to verify with.
    QByteArray publicKeyDer() const;
    // ECDSA over the SHA-256 of `message`, DER (X9.62) encoded; absent when signing fails.
    std::optional<QByteArray> signSha256(QByteArrayView message) const;

    // SHA-256 of `data` through the same library (hardware-accelerated where the CPU allows;
    // audio bodies of several megabytes are hashed once per request).
    static QByteArray sha256(QByteArrayView data);

    struct Impl;

private:
    explicit SigningKey(std::shared_ptr<const Impl> impl);

    std::shared_ptr<const Impl> m_impl;
};

} // namespace talvenor
