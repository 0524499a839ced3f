/*
 * Agrees on a key with the keyring service by Diffie-Hellman and decrypts secrets with
 * AES-128-CBC, all through OpenSSL. The constructor makes the key pair, agree turns the peer's
 * public key into m_key, and decrypt uses m_key, so agree must succeed first. A constructor cannot
 * return a failure; a public key of zero marks one, and publicKey and agree test for it.
 */
#include "platform/linux/SecretTransferKeys.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

namespace talvenor {

namespace {

// The Second Oakley Group (RFC 2409, section 6.2), generator 2.
constexpr unsigned char kPrime[] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC9, 0x0F, 0xDA, 0xA2, 0x21, 0x68, 0xC2, 0x34,
    0xC4, 0xC6, 0x62, 0x8B, 0x80, 0xDC, 0x1C, 0xD1, 0x29, 0x02, 0x4E, 0x08, 0x8A, 0x67, 0xCC, 0x74,
    0x02, 0x0B, 0xBE, 0xA6, 0x3B, 0x13, 0x9B, 0x22, 0x51, 0x4A, 0x08, 0x79, 0x8E, 0x34, 0x04, 0xDD,
    0xEF, 0x95, 0x19, 0xB3, 0xCD, 0x3A, 0x43, 0x1B, 0x30, 0x2B, 0x0A, 0x6D, 0xF2, 0x5F, 0x14, 0x37,
    0x4F, 0xE1, 0x35, 0x6D, 0x6D, 0x51, 0xC2, 0x45, 0xE4, 0x85, 0xB5, 0x76, 0x62, 0x5E, 0x7E, 0xC6,
    0xF4, 0x4C, 0x42, 0xE9, 0xA6, 0x37, 0xED, 0x6B, 0x0B, 0xFF, 0x5C, 0xB6, 0xF4, 0x06, 0xB7, 0xED,
    0xEE, 0x38, 0x6B, 0xFB, 0x5A, 0x89, 0x9F, 0xA5, 0xAE, 0x9F, 0x24, 0x11, 0x7C, 0x4B, 0x1F, 0xE6,
    0x49, 0x28, 0x66, 0x51, 0xEC, 0xE6, 0x53, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};
// 8 rows of 16 bytes make 128. Public keys and the shared value are padded to this length.
constexpr int kPrimeBytes = int(sizeof(kPrime));
// The key length must fit the AES-128 cipher that decrypt selects.
constexpr int kKeyBytes = 16;
constexpr int kBlockBytes = 16;

// BN_clear_free overwrites the number before releasing it, which matters for the private key and
// the shared value.
struct BignumFree {
    void operator()(BIGNUM *number) const { BN_clear_free(number); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumFree>;

struct ContextFree {
    void operator()(BN_CTX *context) const { BN_CTX_free(context); }
};

Bignum fromBytes(const unsigned char *bytes, int length)
{
    return Bignum(BN_bin2bn(bytes, length, nullptr));
}

QByteArray toPaddedBytes(const BIGNUM *number)
{
    QByteArray bytes(kPrimeBytes, '\0');
    // Zeros are added at the front: the number 5 becomes 127 zero bytes followed by 0x05.
    if (BN_bn2binpad(number, reinterpret_cast<unsigned char *>(bytes.data()), kPrimeBytes) != kPrimeBytes)
        return {};
    return bytes;
}

QByteArray hkdfSha256(const QByteArray &input, int length)
{
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf)
        return {};
    EVP_KDF_CTX *context = EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the algorithm, so this one can go at once, on the
    // failure path too.
    EVP_KDF_free(kdf);
    if (!context)
        return {};
    char digest[] = "SHA256";
    // No salt and no info are given, so HKDF uses its defaults. The service must do the same, or
    // the two keys differ.
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char *>(input.constData()),
                                          size_t(input.size())),
        OSSL_PARAM_construct_end(),
    };
    QByteArray key(length, '\0');
    const bool derived = EVP_KDF_derive(context, reinterpret_cast<unsigned char *>(key.data()), size_t(length),
                                        parameters)
                         == 1;
    EVP_KDF_CTX_free(context);
    return derived ? key : QByteArray();
}

// Pass an array that shares its data with no other: data() detaches, and then only the copy would
// be overwritten. OPENSSL_cleanse is used because a compiler may drop a plain memset before a
// release.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace

struct SecretTransferKeys::Numbers {
    Bignum prime = fromBytes(kPrime, kPrimeBytes);
    // Comes from OpenSSL's secure heap if the program has set one up, otherwise from the ordinary
    // heap.
    Bignum privateKey{BN_secure_new()};
    Bignum publicKey{BN_new()};
    std::unique_ptr<BN_CTX, ContextFree> context{BN_CTX_secure_new()};
};

SecretTransferKeys::SecretTransferKeys()
    : m_numbers(std::make_unique<Numbers>())
{
    Numbers &n = *m_numbers;
    Bignum generator(BN_new());
    if (!n.prime || !n.privateKey || !n.publicKey || !n.context || !generator || !BN_set_word(generator.get(), 2))
        return;
    // 2 <= private key < p - 1.
    Bignum range(BN_dup(n.prime.get()));
    // The random number is below its bound, hence the shift by 2. With p = 23 the bound is 20, the
    // draw 0 to 19 and the key 2 to 21, below p - 1 = 22.
    if (!range || !BN_sub_word(range.get(), 3) || !BN_priv_rand_range(n.privateKey.get(), range.get())
        || !BN_add_word(n.privateKey.get(), 2))
        return;
    // Set before the first use of the key, so that BN_mod_exp takes its constant-time path here
    // and in agree.
    BN_set_flags(n.privateKey.get(), BN_FLG_CONSTTIME);
    // A failure puts back the zero mark. A valid public key cannot be zero, as no power of 2 is
    // divisible by an odd prime.
    if (!BN_mod_exp(n.publicKey.get(), generator.get(), n.privateKey.get(), n.prime.get(), n.context.get()))
        BN_zero(n.publicKey.get());
}

SecretTransferKeys::~SecretTransferKeys()
{
    wipe(m_key);
}

QByteArray SecretTransferKeys::publicKey() const
{
    if (BN_is_zero(m_numbers->publicKey.get()))
        return {};
    return toPaddedBytes(m_numbers->publicKey.get());
}

bool SecretTransferKeys::agree(const QByteArray &peerPublicKey)
{
    // The old key goes first, so after a failed call decrypt refuses to work instead of using a
    // stale key.
    wipe(m_key);
    Numbers &n = *m_numbers;
    if (peerPublicKey.isEmpty() || peerPublicKey.size() > kPrimeBytes || BN_is_zero(n.publicKey.get()))
        return false;
    Bignum peer = fromBytes(reinterpret_cast<const unsigned char *>(peerPublicKey.constData()),
                            int(peerPublicKey.size()));
    Bignum largest(BN_dup(n.prime.get()));
    Bignum shared(BN_secure_new());
    if (!peer || !largest || !shared || !BN_sub_word(largest.get(), 1))
        return false;
    // Accepts 2 to p - 2. The values 0, 1 and p - 1 would leave at most two possible shared values
    // whatever the private key: with p = 23, powers of 22 are just 1 or 22.
    if (BN_cmp(peer.get(), BN_value_one()) <= 0 || BN_cmp(peer.get(), largest.get()) >= 0)
        return false;
    if (!BN_mod_exp(shared.get(), peer.get(), n.privateKey.get(), n.prime.get(), n.context.get()))
        return false;
    // The shared value keeps its leading zero bytes: both sides hash the prime's full length.
    QByteArray sharedBytes = toPaddedBytes(shared.get());
    if (sharedBytes.isEmpty())
        return false;
    m_key = hkdfSha256(sharedBytes, kKeyBytes);
    wipe(sharedBytes);
    return !m_key.isEmpty();
}

std::optional<QByteArray> SecretTransferKeys::decrypt(const QByteArray &iv, const QByteArray &ciphertext) const
{
    // Padded CBC data comes in whole blocks and is never empty: 16 or 32 bytes pass, 0 or 20 do
    // not. The size test on m_key also catches a missing agreement.
    if (m_key.size() != kKeyBytes || iv.size() != kBlockBytes || ciphertext.isEmpty()
        || ciphertext.size() % kBlockBytes != 0)
        return std::nullopt;
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    if (!context)
        return std::nullopt;
    QByteArray plain(ciphertext.size(), '\0');
    int written = 0;
    int finalWritten = 0;
    const bool decrypted
        = EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr,
                             reinterpret_cast<const unsigned char *>(m_key.constData()),
                             reinterpret_cast<const unsigned char *>(iv.constData()))
              == 1
          && EVP_DecryptUpdate(context, reinterpret_cast<unsigned char *>(plain.data()), &written,
                               reinterpret_cast<const unsigned char *>(ciphertext.constData()),
                               int(ciphertext.size()))
                 == 1
          && EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char *>(plain.data()) + written, &finalWritten)
                 == 1;
    EVP_CIPHER_CTX_free(context);
    // A wrong key usually shows as bad padding in the final step, after part of the output has
    // been written, so that part is wiped.
    if (!decrypted) {
        wipe(plain);
        return std::nullopt;
    }
    // Padding makes the text shorter than the ciphertext: for 32 bytes holding 20, the update
    // writes 16, the final step 4, and the array is cut to 20.
    plain.truncate(written + finalWritten);
    return plain;
}

} // namespace talvenor
