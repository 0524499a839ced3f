/*
 * Checks how provider API keys are named, saved, read back and removed, with an in-memory
 * credential store in place of a system keyring. The fixture sets m_keys on top of m_keychain, so
 * a test can save through the one and inspect the raw item in the other, or plant items and
 * failures below and see what comes up. QCoro::waitFor blocks until a coroutine has its result, so
 * the steps of a test run strictly in order.
 */
#include "platform/InMemoryCredentialStore.h"
#include "providers/ApiKeyKeychain.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

class ApiKeyKeychainTest : public ::testing::Test {
protected:
    std::optional<InMemoryCredentialStore::Item> item(const char *account) const
    {
        // Reads past m_keys, so the stored bytes, label and revision can be compared as they are.
        return m_keychain.item(m_names.serviceName(), QString::fromLatin1(account));
    }

    KeychainNamespace m_names = KeychainNamespace::forBundle(QStringLiteral("com.example.Test"));
    InMemoryCredentialStore m_keychain;
    // Members are built in declaration order, so m_keys has to stay below the names and the store
    // it takes.
    ApiKeyKeychain m_keys{SecureCredentialStore(m_names, m_keychain)};
};

TEST(KeychainNames, ServiceAccountsAndLabels)
{
    EXPECT_EQ(KeychainNamespace::forBundle({}).serviceName(), QStringLiteral("com.mossgrin.Talvenor.credentials.v1"));
    EXPECT_EQ(KeychainNamespace{}.managedInstallationLabel, QStringLiteral("Talvenor Managed Service Identity"));
    EXPECT_EQ(KeychainNamespace{}.signingKeyTag(), QStringLiteral("com.mossgrin.Talvenor.managed-signing-key.v1"));
    // The account carries role and provider, so one provider can have a separate key per role; the
    // legacy account below carries the provider alone.
    EXPECT_EQ(ApiKeyKeychain::accountName(ModelRole::speechRecognition, MultimodalProvider::dashscope),
              QStringLiteral("byok.speechRecognition.dashscope"));
    EXPECT_EQ(ApiKeyKeychain::legacyAccountName(MultimodalProvider::openrouter), QStringLiteral("byok.openrouter"));
    // Em dash with spaces, then " · " (20 C2 B7 20) before the role.
    EXPECT_EQ(ApiKeyKeychain::label(ModelRole::speechRecognition, MultimodalProvider::dashscope).toUtf8(),
              QByteArray("Talvenor API Key \xE2\x80\x94 provider.dashscope\x20\xC2\xB7\x20speechRecognition"));
    EXPECT_EQ(ApiKeyKeychain::legacyLabel(MultimodalProvider::gemini).toUtf8(),
              QByteArray("Talvenor API Key \xE2\x80\x94 Google Gemini"));
}

TEST_F(ApiKeyKeychainTest, SavesTrimmedAndUpdatesInPlace)
{
    EXPECT_TRUE(QCoro::waitFor(m_keys.save(QStringLiteral("  sk-abc\n"), ModelRole::language, MultimodalProvider::gemini)));
    // Stops the test if nothing was stored, since the next lines dereference the optional.
    ASSERT_TRUE(item("byok.language.gemini"));
    EXPECT_EQ(item("byok.language.gemini")->data, QByteArray("sk-abc"));
    EXPECT_EQ(item("byok.language.gemini")->label, QStringLiteral("Talvenor API Key \u2014 Google Gemini \u00B7 language"));

    // U+00E9 is one QChar but two bytes in UTF-8, C3 A9, which the store has to hold.
    EXPECT_TRUE(QCoro::waitFor(m_keys.save(QStringLiteral("sk-\u00E9"), ModelRole::language, MultimodalProvider::gemini)));
    EXPECT_EQ(item("byok.language.gemini")->data, QByteArray("sk-\xC3\xA9"));
    EXPECT_EQ(item("byok.language.gemini")->revision, 2) << "updated, not removed and added again";
    EXPECT_EQ(m_keychain.removeCount(), 0);

    const KeychainTextRead read = QCoro::waitFor(m_keys.readKey(ModelRole::language, MultimodalProvider::gemini));
    EXPECT_TRUE(read.isFound());
    EXPECT_EQ(read.text, QStringLiteral("sk-\u00E9"));
}

TEST_F(ApiKeyKeychainTest, BlankKeyRemovesTheItemEvenWhenThereIsNone)
{
    // Trimming leaves nothing of this key, so the save becomes a removal, and removing an absent
    // item counts as success.
    EXPECT_TRUE(QCoro::waitFor(m_keys.save(QStringLiteral(" \n\t"), ModelRole::vision, MultimodalProvider::custom)));
    EXPECT_EQ(m_keychain.itemCount(), 0);
    ASSERT_TRUE(QCoro::waitFor(m_keys.saveLegacyProviderKey(QStringLiteral("sk-old"), MultimodalProvider::dashscope)));
    EXPECT_EQ(item("byok.dashscope")->label, QStringLiteral("Talvenor API Key \u2014 provider.dashscope"));
    EXPECT_TRUE(QCoro::waitFor(m_keys.saveLegacyProviderKey(QString(), MultimodalProvider::dashscope)));
    EXPECT_FALSE(item("byok.dashscope"));
}

TEST_F(ApiKeyKeychainTest, MissingAndUnreadableAreDifferent)
{
    const KeychainTextRead missing = QCoro::waitFor(m_keys.readLegacyProviderKey(MultimodalProvider::gemini));
    EXPECT_TRUE(missing.isNotFound());

    // 0xFF and 0xFE never occur in UTF-8, so this item exists but cannot be decoded; the read
    // reports it as not found, not as failed.
    m_keychain.putItem(m_names.serviceName(), QStringLiteral("byok.gemini"), {QByteArray("\xff\xfe"), {}, 1});
    EXPECT_TRUE(QCoro::waitFor(m_keys.readLegacyProviderKey(MultimodalProvider::gemini)).isNotFound())
        << "bytes that are not UTF-8 are no key";

    // The failure stays set for the calls that follow, so this part has to come last.
    m_keychain.setFailure(CredentialError{CredentialFailure::locked, QStringLiteral("The keyring is locked.")});
    const KeychainTextRead locked = QCoro::waitFor(m_keys.readKey(ModelRole::vision, MultimodalProvider::gemini));
    EXPECT_TRUE(locked.isFailed());
    EXPECT_EQ(locked.error.failure, CredentialFailure::locked);
    // A failed read gives empty text, so only isFailed() and the error tell a caller that the
    // store was locked.
    EXPECT_TRUE(locked.textOrEmpty().isEmpty());
    EXPECT_FALSE(QCoro::waitFor(m_keys.save(QStringLiteral("sk"), ModelRole::vision, MultimodalProvider::gemini)));
    EXPECT_FALSE(QCoro::waitFor(m_keys.save(QString(), ModelRole::vision, MultimodalProvider::gemini)));
}

// The store the program falls back to without a keyring answers every write with the failure it
// was given, its message included, not only the first.
TEST_F(ApiKeyKeychainTest, AFailingStoreGivesTheSameFailureToEveryWrite)
{
    const CredentialError locked{CredentialFailure::locked, QStringLiteral("The keyring is locked.")};
    m_keychain.setFailure(locked);
    for (int write = 0; write < 3; ++write) {
        // The store's write result holds an error when the write failed, whereas m_keys.save() is
        // true on success.
        EXPECT_EQ(QCoro::waitFor(m_keychain.save(m_names.serviceName(), QStringLiteral("byok.gemini"), "sk", {})), locked)
            << "write " << write;
        EXPECT_EQ(QCoro::waitFor(m_keychain.remove(m_names.serviceName(), QStringLiteral("byok.gemini"))), locked)
            << "removal " << write;
    }
}

TEST_F(ApiKeyKeychainTest, InstallationIdIsReadFromItsAccount)
{
    const SecureCredentialStore store(m_names, m_keychain);
    EXPECT_TRUE(QCoro::waitFor(store.readInstallationId()).isNotFound());
    // Planted directly in the store; the same read that found nothing before now finds it.
    m_keychain.putItem(m_names.serviceName(), QStringLiteral("managed.installation-id"), {QByteArray("inst-1"), {}, 1});
    EXPECT_EQ(QCoro::waitFor(store.readInstallationId()).text, QStringLiteral("inst-1"));
}

} // namespace
