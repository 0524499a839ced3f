#pragma once

#include <QByteArray>

#include <memory>
#include <optional>

namespace talvenor {

// One side of the Secret Service's encrypted transfer ("dh-ietf1024-sha256-aes128-cbc-pkcs7"):
// a Diffie-Hellman exchange in the 1024-bit MODP group of RFC 2409, HKDF-SHA256 of the
// shared value into an AES-128 key, and secrets sent AES-128-CBC with PKCS#7 padding.
// A fresh private key per object; the key material is wiped when it goes.
class SecretTransferKeys {
public:
    static constexpr const char *algorithm = "dh-ietf1024-sha256-aes128-cbc-pkcs7";

    SecretTransferKeys();
    ~SecretTransferKeys();
    SecretTransferKeys(const SecretTransferKeys &) = delete;
    SecretTransferKeys &operator=(const SecretTransferKeys &) = delete;

    // Our public value, big-endian, always as long as the group's prime (some services refuse
    // a shorter one).
    QByteArray publicKey() const;

    // Derives the session key from the other side's public value; false when that value is
    // not an element the exchange allows (0, 1, p - 1 or not below p).
    bool agree(const QByteArray &peerPublicKey);

    // Absent when no key was agreed or the ciphertext does not decrypt to valid padding.
    std::optional<QByteArray> decrypt(const QByteArray &iv, const QByteArray &ciphertext) const;

private:
    struct Numbers;
    std::unique_ptr<Numbers> m_numbers;
    QByteArray m_key;
};

} // namespace talvenor
