/*
 * Checks against a real keyring that an installation gets a single signing key, both when two
 * requests overlap and when a second set of objects asks for it later.
 */
#include "platform/linux/KeychainSigningKeyStore.h"
#include "platform/linux/SecretServiceCredentialStore.h"
#include "providers/ManagedInstallationIdentity.h"
#include "support/ManualClock.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// Empty when the result holds no key. Two failures would thus compare equal, which is why the
// first key must prove non-empty before anything is compared with it.
QByteArray publicKeyOf(const SigningKeyResult &result)
{
    const auto *key = std::get_if<SigningKey>(&result);
    return key ? key->publicKeyDer() : QByteArray();
}

TEST(SigningKeySecretService, OneKeyIsMadeAndFoundAgainByALaterRun)
{
    if (!qEnvironmentVariableIsSet("WD_ROOT"))
        GTEST_SKIP() << "needs the headless desktop's keyring";
    const KeychainNamespace names = KeychainNamespace::forBundle(QStringLiteral("com.example.SigningTest"));
    talvenor::testing::ManualClock clock;

    QByteArray firstKey;
    {
        SecretServiceCredentialStore keychain;
        KeychainSigningKeyStore keys(keychain);
        ManagedInstallationIdentity identity(SecureCredentialStore(names, keychain), keys, clock);
        // Started together: they must agree on one key.
        auto first = identity.signingKey();
        auto second = identity.signingKey();
        firstKey = publicKeyOf(QCoro::waitFor(std::move(first)));
        ASSERT_FALSE(firstKey.isEmpty());
        EXPECT_EQ(publicKeyOf(QCoro::waitFor(std::move(second))), firstKey);
    }
    // These new objects share only the names and the clock with the first set, so an equal key
    // must have come from the keyring.
    SecretServiceCredentialStore keychain;
    KeychainSigningKeyStore keys(keychain);
    ManagedInstallationIdentity identity(SecureCredentialStore(names, keychain), keys, clock);
    EXPECT_EQ(publicKeyOf(QCoro::waitFor(identity.signingKey())), firstKey);
}

} // namespace
