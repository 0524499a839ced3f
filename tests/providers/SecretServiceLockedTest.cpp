#include "platform/linux/SecretServiceCredentialStore.h"
#include "providers/ApiKeyKeychain.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// The desktop's login keyring is locked (WD_KEYRING=locked). A read must not pass for a
// missing key, and a write must fail at once rather than wait on the unlock dialog (the
// backend's own time-out would report timedOut instead of locked).
TEST(SecretServiceLocked, EveryOperationFailsAsLocked)
{
    if (qEnvironmentVariable("WD_KEYRING") != QLatin1String("locked"))
        GTEST_SKIP() << "needs the headless desktop with a locked keyring";
    SecretServiceCredentialStore keychain;
    const KeychainNamespace names;
    const QString service = names.serviceName();
    const QString account = QStringLiteral("byok.language.openrouter");

    const CredentialReadResult read = QCoro::waitFor(keychain.read(service, account));
    EXPECT_TRUE(read.isFailed());
    EXPECT_EQ(read.error.failure, CredentialFailure::locked);

    const CredentialWriteResult saved = QCoro::waitFor(keychain.save(service, account, "sk-secret", QStringLiteral("l")));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->failure, CredentialFailure::locked);
    EXPECT_FALSE(saved->message.contains(QLatin1String("sk-secret")));

    const CredentialWriteResult removed = QCoro::waitFor(keychain.remove(service, account));
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->failure, CredentialFailure::locked);

    ApiKeyKeychain keys{SecureCredentialStore(names, keychain)};
    EXPECT_TRUE(QCoro::waitFor(keys.readLegacyProviderKey(MultimodalProvider::openrouter)).isFailed());
    EXPECT_FALSE(QCoro::waitFor(keys.save(QStringLiteral("sk"), ModelRole::language, MultimodalProvider::openrouter)));
}

} // namespace
