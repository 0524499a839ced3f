/*
 * Checks how requests to the managed backend are signed and where the signing key comes from,
 * first against in-memory stores and then against a fake HTTP backend. A signing looks up the
 * installation id and the private key in one keychain, creates the key if none is stored, and
 * signs a five-line text whose timestamp, nonce and body digest also travel as headers. The
 * fixture's helpers run the coroutines to their end and verify signatures against the key found in
 * the store. Counts of reads and saves show when a key is looked up, kept in memory or replaced.
 */
#include "fakes/FakeManagedBackend.h"
#include "platform/InMemoryCredentialStore.h"
#include "platform/linux/KeychainSigningKeyStore.h"
#include "providers/ManagedInstallationIdentity.h"
#include "support/ManualClock.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// SHA-256 of zero bytes in lower-case hex: a request without a body still carries a digest, both
// in its header and as the last line of the signed text.
constexpr auto kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// A keychain that answers only on a later turn of the event loop, as the Secret Service does,
// so that requests started together really overlap.
class DeferringCredentialStore : public InMemoryCredentialStore {
public:
    QCoro::Task<CredentialReadResult> read(QString service, QString account) override
    {
        // Counted before the sleep and the base read, so a read that later fails counts too; the
        // test with the locked keyring relies on this for its total of 2. Reads are counted by
        // account alone, whatever the service.
        ++m_readCounts[account];
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return co_await InMemoryCredentialStore::read(service, account);
    }
    QCoro::Task<CredentialWriteResult> save(QString service, QString account, QByteArray data, QString label) override
    {
        // Delaying the save as well leaves a new key unsaved for a while, the time in which a
        // second signing could start making its own.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return co_await InMemoryCredentialStore::save(service, account, data, label);
    }
    int readCount(const QString &account) const { return m_readCounts.value(account); }

private:
    QHash<QString, int> m_readCounts;
};

class FailingSaveCredentialStore : public InMemoryCredentialStore {
public:
    QCoro::Task<CredentialWriteResult> save(QString, QString, QByteArray, QString) override
    {
        ++attempts;
        co_return CredentialError{CredentialFailure::denied, QStringLiteral("denied")};
    }
    int attempts = 0;
};

// Claims a hardware key store, which then fails, and records which tokens were asked for.
class HardwareClaimingKeyStore : public KeychainSigningKeyStore {
public:
    using KeychainSigningKeyStore::KeychainSigningKeyStore;
    bool isHardwareTokenAvailable() const override { return true; }
    QCoro::Task<SigningKeyCreation> create(QString tag, QString label, SigningKeyToken token) override
    {
        tokens.append(token);
        co_return co_await KeychainSigningKeyStore::create(tag, label, token);
    }
    QList<SigningKeyToken> tokens;
};

// Members are initialised in the order they are declared, and the order matters: m_keys is built
// on m_keychain, and m_identity on the four members before it. Each test gets a new fixture, so
// keychain, counts and the identity's key start afresh.
class ManagedIdentityTest : public ::testing::Test {
protected:
    QString tag() const { return m_names.signingKeyTag(); }
    std::optional<InMemoryCredentialStore::Item> storedKey() const
    {
        return m_keychain.item(tag(), QString::fromLatin1(KeychainSigningKeyStore::kPrivateKeyAccount));
    }
    int keyReads() const { return m_keychain.readCount(QString::fromLatin1(KeychainSigningKeyStore::kPrivateKeyAccount)); }
    // A key stored by an earlier run.
    void storeKey()
    {
        // putItem places the item directly and does not raise saveCount(), so the count covers
        // what the identity saves. The fields are data, label and revision; starting at 1 lets a
        // test tell an untouched item from a replaced one.
        m_keychain.putItem(tag(), QString::fromLatin1(KeychainSigningKeyStore::kPrivateKeyAccount),
                           {SigningKey::generateP256()->pkcs8(), {}, 1});
    }
    bool verifies(const SignedRequest &signedRequest) const
    {
        // Checks against the key that is in the store at the time of the call, not one held by the
        // identity, so a signature from a key that was made but not stored does not verify.
        return talvenor::testing::FakeManagedBackend::verifySignature(
            storedPublicKey(), signedRequest.canonicalText,
            QByteArray::fromBase64(signedRequest.exchange.request.rawHeader("X-Signature")));
    }
    QByteArray storedPublicKey() const
    {
        // A stored item has to hold readable PKCS#8 bytes, because the parsed key is dereferenced
        // at once. With no item the result is an empty array.
        const auto item = storedKey();
        if (!item)
            return {};
        return SigningKey::fromPkcs8(item->data)->publicKeyDer();
    }
    SignedRequestResult sign(const QString &url, QByteArray method, QByteArray body = {})
    {
        return QCoro::waitFor(m_identity.signedRequest(QUrl(url), std::move(method), std::move(body), true));
    }
    SignedRequest signOk(const QString &url, QByteArray method, QByteArray body = {})
    {
        SignedRequestResult result = sign(url, std::move(method), std::move(body));
        // GoogleTest's fatal assertions need a function returning void. ADD_FAILURE marks the test
        // as failed instead, and the caller goes on with an empty request.
        if (auto *error = std::get_if<ManagedBFFError>(&result)) {
            ADD_FAILURE() << "signing failed: " << error->errorDescription().toStdString();
            return {};
        }
        return std::get<SignedRequest>(std::move(result));
    }
    HttpExchangeResult send(const HttpExchangeRequest &exchange)
    {
        return QCoro::waitFor(sendHttpRequest(m_network, m_clock, exchange));
    }

    KeychainNamespace m_names = KeychainNamespace::forBundle(QStringLiteral("com.example.Test"));
    DeferringCredentialStore m_keychain;
    KeychainSigningKeyStore m_keys{m_keychain};
    // In Unix seconds the start is 1769850000, the timestamp that the canonical-text tests expect.
    talvenor::testing::ManualClock m_clock; // 2026-01-31T09:00:00Z
    ManagedInstallationIdentity m_identity{SecureCredentialStore(m_names, m_keychain), m_keys, m_clock};
    QNetworkAccessManager m_network;
};

TEST_F(ManagedIdentityTest, CanonicalTextOfABodilessGet)
{
    m_keychain.putItem(m_names.serviceName(), QStringLiteral("managed.installation-id"), {"INSTALL-1", {}, 1});
    const SignedRequest signedRequest = signOk(QStringLiteral("https://bff.example/v1/entitlement"), "GET");
    const QNetworkRequest &request = signedRequest.exchange.request;

    // The nonce is new for each signing, so the expected text is built with the one from the
    // header; the comparison then also shows that header and signed text agree.
    const QByteArray nonce = request.rawHeader("X-Nonce");
    EXPECT_EQ(signedRequest.canonicalText, "GET\n/v1/entitlement\n1769850000\n" + nonce + '\n' + kEmptyDigest);
    // Five lines joined by four newlines: method, path, timestamp, nonce, digest. A trailing
    // newline would give a sixth part and change the signed bytes.
    EXPECT_EQ(signedRequest.canonicalText.split('\n').size(), 5);
    EXPECT_FALSE(signedRequest.canonicalText.endsWith('\n'));

    // The comparison covers the order of the headers as well as their names, so a header added to
    // the request has to be listed here too.
    const QList<QByteArray> expectedOrder{"Content-Type", "X-Timestamp", "X-Nonce",         "X-Body-SHA256",
                                          "X-Signature",  "X-Request-Id", "X-Installation-Id"};
    EXPECT_EQ(request.rawHeaderList(), expectedOrder);
    EXPECT_EQ(request.rawHeader("Content-Type"), "application/json");
    EXPECT_EQ(request.rawHeader("X-Timestamp"), "1769850000");
    EXPECT_EQ(request.rawHeader("X-Body-SHA256"), kEmptyDigest);
    EXPECT_EQ(request.rawHeader("X-Installation-Id"), "INSTALL-1");
    EXPECT_NE(request.rawHeader("X-Request-Id"), nonce);
    EXPECT_EQ(nonce, nonce.toUpper());
    EXPECT_EQ(nonce.size(), 36);
    EXPECT_TRUE(signedRequest.exchange.body.isEmpty());
    EXPECT_EQ(signedRequest.exchange.timeout, std::chrono::seconds(60));

    // Strict decoding gives an empty array if a character is outside the standard alphabet, such
    // as '-' or '_' from the URL variant. The default would skip such characters.
    const QByteArray signature = QByteArray::fromBase64(request.rawHeader("X-Signature"),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    EXPECT_TRUE(talvenor::testing::FakeManagedBackend::verifySignature(storedPublicKey(), signedRequest.canonicalText,
                                                                      signature));
}

struct CanonicalCase {
    const char *name;
    const char *url;
    const char *method;
    const char *body;
    const char *expectedFirstLines; // method and path
};

class CanonicalTextTest : public ManagedIdentityTest, public ::testing::WithParamInterface<CanonicalCase> {};

TEST_P(CanonicalTextTest, MethodUpperCasedPathDecodedQueryLeftOut)
{
    const CanonicalCase &c = GetParam();
    const SignedRequest signedRequest = signOk(QString::fromLatin1(c.url), c.method, c.body);
    const QByteArray digest = QCryptographicHash::hash(QByteArray(c.body), QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(signedRequest.canonicalText,
              QByteArray(c.expectedFirstLines) + "\n1769850000\n" + signedRequest.exchange.request.rawHeader("X-Nonce")
                  + '\n' + digest);
    // Upper-casing applies to the signed text alone: "post" is signed as POST but stays "post" in
    // the exchange.
    EXPECT_EQ(signedRequest.exchange.method, QByteArray(c.method)) << "sent as given";
    EXPECT_EQ(signedRequest.exchange.body, QByteArray(c.body));
}

// Host, port, query and fragment stay out of the signed path: /v1/x?key=secret&b=2#frag is signed
// as /v1/x. Percent escapes are decoded, so /v1/a%20b%2Fc becomes /v1/a b/c, and a verifier has to
// decode in the same way. The names given to GoogleTest have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Requests, CanonicalTextTest,
    ::testing::Values(
        CanonicalCase{"LowerCaseMethod", "https://bff.example/v1/text/completions", "post", "{\"a\":1}",
                      "POST\n/v1/text/completions"},
        CanonicalCase{"QueryLeftOut", "https://bff.example/v1/x?key=secret&b=2#frag", "GET", "", "GET\n/v1/x"},
        CanonicalCase{"PercentDecoded", "https://bff.example/v1/a%20b%2Fc", "PUT", "x", "PUT\n/v1/a b/c"},
        CanonicalCase{"PathPrefixKept", "https://bff.example:8443/api/v1/entitlement", "GET", "",
                      "GET\n/api/v1/entitlement"}),
    [](const ::testing::TestParamInfo<CanonicalCase> &info) { return std::string(info.param.name); });

TEST_F(ManagedIdentityTest, NoInstallationIdMeansNoHeader)
{
    // A missing id is no error: the signing still succeeds, and the header is left out instead of
    // being sent empty.
    const SignedRequest signedRequest = signOk(QStringLiteral("https://bff.example/v1/entitlement"), "GET");
    EXPECT_FALSE(signedRequest.exchange.request.hasRawHeader("X-Installation-Id"));
}

TEST_F(ManagedIdentityTest, FirstSigningCreatesTheKeyAndLaterOnesReuseIt)
{
    EXPECT_FALSE(storedKey());
    signOk(QStringLiteral("https://bff.example/v1/entitlement"), "GET");
    ASSERT_TRUE(storedKey());
    EXPECT_EQ(storedKey()->label, QStringLiteral("Talvenor Managed Request Signing Key"));
    const QByteArray firstKey = storedKey()->data;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(verifies(signOk(QStringLiteral("https://bff.example/v1/entitlement"), "GET")));
    EXPECT_EQ(m_keychain.saveCount(), 1);
    EXPECT_EQ(storedKey()->data, firstKey);
    // Four signings, one read: the lookup before creation, which found nothing. The three later
    // signings use the key held in memory.
    EXPECT_EQ(keyReads(), 1) << "the key made is kept, not looked up again";
}

TEST_F(ManagedIdentityTest, AStoredKeyIsReadOnceAndKeptForLaterSignings)
{
    storeKey();
    EXPECT_TRUE(verifies(signOk(QStringLiteral("https://bff.example/v1/audio/transcriptions"), "POST", "{}")));
    EXPECT_TRUE(verifies(signOk(QStringLiteral("https://bff.example/v1/entitlement"), "GET")));
    EXPECT_EQ(keyReads(), 1);
    EXPECT_EQ(m_keychain.saveCount(), 0);
}

TEST_F(ManagedIdentityTest, SigningsStartedTogetherMakeOneKey)
{
    // A QCoro task starts running when it is created and goes on to its first suspension, so the
    // four signings are under way before the first waitFor.
    std::vector<QCoro::Task<SignedRequestResult>> tasks;
    for (int i = 0; i < 4; ++i)
        tasks.push_back(m_identity.signedRequest(QUrl(QStringLiteral("https://bff.example/v1/entitlement")), "GET", {}, true));
    std::vector<SignedRequest> results;
    for (auto &task : tasks) {
        SignedRequestResult result = QCoro::waitFor(std::move(task));
        ASSERT_TRUE(std::holds_alternative<SignedRequest>(result));
        results.push_back(std::get<SignedRequest>(std::move(result)));
    }
    EXPECT_EQ(m_keychain.saveCount(), 1) << "one key under the tag";
    const QByteArray publicKey = storedPublicKey();
    for (const SignedRequest &signedRequest : results) {
        const QByteArray signature = QByteArray::fromBase64(signedRequest.exchange.request.rawHeader("X-Signature"));
        EXPECT_TRUE(talvenor::testing::FakeManagedBackend::verifySignature(publicKey, signedRequest.canonicalText, signature))
            << "every request is signed with the key that stayed";
    }
}

TEST_F(ManagedIdentityTest, AKeychainErrorReplacesNothingAndTheNextSigningLooksAgain)
{
    storeKey();
    const QByteArray originalKey = storedKey()->data;

    // The failure stays set until it is cleared below. A locked keyring is not the same as a
    // missing key: creating one here could overwrite a key that is merely out of reach.
    m_keychain.setFailure(CredentialError{CredentialFailure::locked, QStringLiteral("The keyring is locked.")});
    const SignedRequestResult failed = sign(QStringLiteral("https://bff.example/v1/entitlement"), "GET");
    ASSERT_TRUE(std::holds_alternative<ManagedBFFError>(failed));
    EXPECT_EQ(std::get<ManagedBFFError>(failed).kind, ManagedBFFError::Kind::signing);
    EXPECT_EQ(m_keychain.saveCount(), 0) << "no creation attempted on a lookup error";

    m_keychain.setFailure(std::nullopt);
    EXPECT_TRUE(verifies(signOk(QStringLiteral("https://bff.example/v1/entitlement"), "GET")));
    EXPECT_EQ(keyReads(), 2) << "the failed lookup was not kept";
    EXPECT_EQ(storedKey()->data, originalKey);
    EXPECT_EQ(storedKey()->revision, 1);
}

TEST_F(ManagedIdentityTest, UnreadableKeyBytesAreReplacedInPlace)
{
    // These bytes are read without an error but do not parse as a key, and unlike a locked keyring
    // that does lead to a new key. It is saved over the same item, whose revision goes from 1 to
    // 2.
    m_keychain.putItem(tag(), QString::fromLatin1(KeychainSigningKeyStore::kPrivateKeyAccount), {"not a key", {}, 1});
    const SignedRequest signedRequest = signOk(QStringLiteral("https://bff.example/v1/entitlement"), "GET");
    EXPECT_EQ(storedKey()->revision, 2);
    EXPECT_TRUE(verifies(signedRequest));
}

TEST(ManagedIdentityCreation, HardwareFailureFallsBackToTheKeychain)
{
    InMemoryCredentialStore keychain;
    HardwareClaimingKeyStore keys(keychain);
    talvenor::testing::ManualClock clock;
    ManagedInstallationIdentity identity(SecureCredentialStore(KeychainNamespace{}, keychain), keys, clock);
    const SigningKeyResult key = QCoro::waitFor(identity.signingKey());
    EXPECT_TRUE(std::holds_alternative<SigningKey>(key));
    // Two attempts in this order: the one with the hardware token fails, then the keychain token
    // gives the key.
    EXPECT_EQ(keys.tokens, (QList<SigningKeyToken>{SigningKeyToken::hardware, SigningKeyToken::keychain}));
}

TEST(ManagedIdentityCreation, CreationFailingTwiceIsASigningError)
{
    FailingSaveCredentialStore keychain;
    KeychainSigningKeyStore keys(keychain);
    talvenor::testing::ManualClock clock;
    ManagedInstallationIdentity identity(SecureCredentialStore(KeychainNamespace{}, keychain), keys, clock);
    const SignedRequestResult result =
        QCoro::waitFor(identity.signedRequest(QUrl(QStringLiteral("https://bff.example/v1/x")), "GET", {}, true));
    ASSERT_TRUE(std::holds_alternative<ManagedBFFError>(result));
    EXPECT_EQ(std::get<ManagedBFFError>(result), ManagedBFFError::of(ManagedBFFError::Kind::signing));
    // Both creation attempts got as far as a save that was denied. After the second the identity
    // gives up and reports a signing error.
    EXPECT_EQ(keychain.attempts, 2);
}

// The backend's side: what it verifies, and what it rejects.
class ManagedIdentityAgainstBackendTest : public ManagedIdentityTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_backend.start());
        m_backend.setRoute("POST", QStringLiteral("/v1/text/completions"),
                           [](const talvenor::testing::FakeHttpRequest &) {
                               return talvenor::testing::FakeManagedBackend::Answer{200, "{\"text\":\"ok\"}", {}};
                           });
        m_keychain.putItem(m_names.serviceName(), QStringLiteral("managed.installation-id"), {"INSTALL-1", {}, 1});
        // Make the key first so the backend can be given its public half.
        ASSERT_TRUE(std::holds_alternative<SigningKey>(QCoro::waitFor(m_identity.signingKey())));
        m_backend.setPublicKey(storedPublicKey());
        m_backend.setExpectedInstallationId(QStringLiteral("INSTALL-1"));
    }

    QString url(const char *path) const { return m_backend.baseUrl() + QLatin1String(path); }
    // Requests are indexed from 0 in order of arrival. An accepted request has an empty rejection,
    // and value() gives the same for an index out of range, so an empty result means something
    // only after a check of received().size().
    QString rejectionOf(int index) const { return m_backend.received().value(index).rejection; }

    talvenor::testing::FakeManagedBackend m_backend;
};

TEST_F(ManagedIdentityAgainstBackendTest, SignedRequestsVerify)
{
    const HttpExchangeResult get = send(signOk(url("/v1/entitlement"), "GET").exchange);
    ASSERT_TRUE(get.hasResponse());
    EXPECT_EQ(get.response->statusCode, 200);
    const HttpExchangeResult post =
        send(signOk(url("/v1/text/completions"), "post", QByteArray(2048, 'x')).exchange);
    ASSERT_TRUE(post.hasResponse());
    EXPECT_EQ(post.response->statusCode, 200);

    ASSERT_EQ(m_backend.received().size(), 2);
    EXPECT_EQ(rejectionOf(0), QString());
    EXPECT_EQ(rejectionOf(1), QString());
    EXPECT_TRUE(m_backend.received().at(0).request.body.isEmpty());
    EXPECT_EQ(m_backend.received().at(0).request.header("Content-Type"), "application/json");
    // The method arrives in lower case although POST was signed, so the backend has to upper-case
    // it before verifying.
    EXPECT_EQ(m_backend.received().at(1).request.method, "post");
    EXPECT_TRUE(m_backend.violations().isEmpty()) << m_backend.violations().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ManagedIdentityAgainstBackendTest, ReplaysTamperingAndForeignKeysAreRejected)
{
    const SignedRequest signedRequest = signOk(url("/v1/text/completions"), "POST", "{\"text\":\"hello\"}");
    // The same exchange is sent twice with nothing changed, and the second copy is refused for its
    // nonce. A request that is to be repeated has to be signed again.
    EXPECT_EQ(send(signedRequest.exchange).response->statusCode, 200);
    EXPECT_EQ(send(signedRequest.exchange).response->statusCode, 401);
    EXPECT_EQ(rejectionOf(1), QStringLiteral("REPLAYED_NONCE"));

    HttpExchangeRequest tamperedBody = signOk(url("/v1/text/completions"), "POST", "{\"text\":\"hello\"}").exchange;
    tamperedBody.body = "{\"text\":\"HELLO\"}";
    EXPECT_EQ(send(tamperedBody).response->statusCode, 401);
    EXPECT_EQ(rejectionOf(2), QStringLiteral("BODY_DIGEST_MISMATCH"));

    // Correcting the digest header gets past the body check, but the digest is also a line of the
    // signed text, so the signature no longer fits. The nonce is that of the request refused just
    // before, yet the answer is not REPLAYED_NONCE.
    HttpExchangeRequest matchingDigest = tamperedBody;
    matchingDigest.request.setRawHeader(
        "X-Body-SHA256", QCryptographicHash::hash(tamperedBody.body, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(send(matchingDigest).response->statusCode, 401);
    EXPECT_EQ(rejectionOf(3), QStringLiteral("INVALID_SIGNATURE"));

    // The backend now expects another public key, while the identity goes on signing with its own.
    m_backend.setPublicKey(SigningKey::generateP256()->publicKeyDer());
    EXPECT_EQ(send(signOk(url("/v1/entitlement"), "GET").exchange).response->statusCode, 401);
    EXPECT_EQ(rejectionOf(4), QStringLiteral("INVALID_SIGNATURE"));
}

} // namespace
