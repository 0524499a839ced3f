/*
 * Checks that a missing Secret Service shows up as a failure, not as an absent item, at each
 * layer: the credential store itself, the API key wrapper and the installation id. The test runs
 * when WD_KEYRING is "none" and is skipped otherwise.
 */
#include "platform/linux/SecretServiceCredentialStore.h"
#include "providers/ApiKeyKeychain.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// No Secret Service on the bus (WD_KEYRING=none): reads fail instead of reading as missing.
TEST(SecretServiceAbsent, EveryOperationFailsAsUnavailable)
{
    if (qEnvironmentVariable("WD_KEYRING") != QLatin1String("none"))
        GTEST_SKIP() << "needs the headless desktop without a Secret Service";
    SecretServiceCredentialStore keychain;
    const KeychainNamespace names;

    const CredentialReadResult read =
        QCoro::waitFor(keychain.read(names.serviceName(), QStringLiteral("managed.installation-id")));
    EXPECT_TRUE(read.isFailed());
    EXPECT_EQ(read.error.failure, CredentialFailure::unavailable);

    const CredentialWriteResult saved =
        QCoro::waitFor(keychain.save(names.serviceName(), QStringLiteral("byok.gemini"), "sk-x", QStringLiteral("l")));
    // A write result is an optional error, so holding a value means that the save failed.
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->failure, CredentialFailure::unavailable);

    ApiKeyKeychain keys{SecureCredentialStore(names, keychain)};
    EXPECT_TRUE(QCoro::waitFor(keys.readKey(ModelRole::vision, MultimodalProvider::gemini)).isFailed());
    EXPECT_TRUE(QCoro::waitFor(SecureCredentialStore(names, keychain).readInstallationId()).isFailed());
}

} // namespace
