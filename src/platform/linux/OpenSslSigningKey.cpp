/*
 * Generates, loads, exports and signs with P-256 private keys through OpenSSL's EVP interface. A
 * SigningKey refers to its Impl through a shared pointer, and the EVP_PKEY is freed with the last
 * reference. Failures carry no detail: the factories and signSha256() answer nullopt, the exports
 * and sha256() an empty array.
 */
#include "platform/SigningKey.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace talvenor {

// OpenSSL 3. An EVP_PKEY is reference-counted and safe to sign with from several threads at
// once as long as nobody changes it, which is why the wrapper only ever hands out const use.
struct SigningKey::Impl {
    EVP_PKEY *key = nullptr;

    ~Impl() { EVP_PKEY_free(key); }
};

namespace {

struct ContextDeleter {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
    void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
    void operator()(PKCS8_PRIV_KEY_INFO *info) const { PKCS8_PRIV_KEY_INFO_free(info); }
};

// Refuses keys of another type as well as EC keys over another curve. OpenSSL reports the curve as
// "prime256v1", its own name for the one generateP256() asks for as "P-256".
bool isP256(EVP_PKEY *key)
{
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC)
        return false;
    char groupName[64] = {};
    size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, groupName, sizeof groupName, &length) != 1)
        return false;
    return QByteArrayView(groupName, qsizetype(length)) == "prime256v1";
}

} // namespace

SigningKey::SigningKey(std::shared_ptr<const Impl> impl)
    : m_impl(std::move(impl))
{
}

std::optional<SigningKey> SigningKey::generateP256()
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    if (!key)
        return std::nullopt;
    auto impl = std::make_shared<Impl>();
    impl->key = key;
    return SigningKey(std::move(impl));
}

std::optional<SigningKey> SigningKey::fromPkcs8(const QByteArray &der)
{
    const auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, ContextDeleter> info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, der.size()));
    if (!info)
        return std::nullopt;
    EVP_PKEY *key = EVP_PKCS82PKEY(info.get());
    if (!key)
        return std::nullopt;
    // The Impl takes the key over before the curve is checked, so that a refused key is freed on
    // that return too.
    auto impl = std::make_shared<Impl>();
    impl->key = key;
    if (!isP256(key))
        return std::nullopt;
    return SigningKey(std::move(impl));
}

QByteArray SigningKey::pkcs8() const
{
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, ContextDeleter> info(EVP_PKEY2PKCS8(m_impl->key));
    if (!info)
        return {};
    // Without a buffer the call only reports the length; the second one writes. It moves the
    // pointer it is given past the written bytes, which is why a separate cursor is passed.
    const int length = i2d_PKCS8_PRIV_KEY_INFO(info.get(), nullptr);
    if (length <= 0)
        return {};
    QByteArray der(length, Qt::Uninitialized);
    auto *cursor = reinterpret_cast<unsigned char *>(der.data());
    i2d_PKCS8_PRIV_KEY_INFO(info.get(), &cursor);
    return der;
}

// Gives the SubjectPublicKeyInfo form, which names the algorithm and curve beside the point, by
// the same two steps as pkcs8().
QByteArray SigningKey::publicKeyDer() const
{
    const int length = i2d_PUBKEY(m_impl->key, nullptr);
    if (length <= 0)
        return {};
    QByteArray der(length, Qt::Uninitialized);
    auto *cursor = reinterpret_cast<unsigned char *>(der.data());
    i2d_PUBKEY(m_impl->key, &cursor);
    return der;
}

QByteArray SigningKey::sha256(QByteArrayView data)
{
    // SHA-256 yields 256 bits, and 256 / 8 = 32 bytes.
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), size_t(data.size()), reinterpret_cast<unsigned char *>(digest.data()), &length,
                   EVP_sha256(), nullptr)
            != 1
        || length != 32)
        return {};
    return digest;
}

// Takes the message itself and hashes it while signing; passing the result of sha256() would hash
// twice.
std::optional<QByteArray> SigningKey::signSha256(QByteArrayView message) const
{
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_impl->key) != 1)
        return std::nullopt;
    const auto *data = reinterpret_cast<const unsigned char *>(message.data());
    // Carries the buffer's size into the second call and the real size out. For P-256 the maximum
    // is 72 bytes: two integers of up to 33 bytes with 2 bytes of header each, plus 2 for the
    // sequence around them.
    size_t length = 0;
    if (EVP_DigestSign(context.get(), nullptr, &length, data, size_t(message.size())) != 1)
        return std::nullopt;
    QByteArray signature(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length, data,
                       size_t(message.size())) != 1)
        return std::nullopt;
    signature.truncate(qsizetype(length)); // DER signatures vary in length; the first call gives the maximum
    return signature;
}

} // namespace talvenor
