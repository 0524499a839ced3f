/*
 * Gives an in-memory credential store a signing key and an installation ID, tells the fake backend
 * the matching public key and ID, and wires an entitlement store to that backend. The store gets
 * its client configuration through a callback that asks the backend for its base URL on each call.
 * Users check m_started before relying on the backend.
 */
#pragma once

#include "fakes/FakeManagedBackend.h"
#include "platform/InMemoryCredentialStore.h"
#include "platform/PreferenceStore.h"
#include "platform/linux/KeychainSigningKeyStore.h"
#include "providers/ManagedEntitlementStore.h"
#include "providers/ManagedInstallationIdentity.h"
#include "providers/ManagedUploadFormatCache.h"
#include "support/ManualClock.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

namespace talvenor::testing {

// The managed allowance of a provisioned installation, fetched from the fake managed backend
// on 127.0.0.1, which checks each request's signature.
class ManagedStoreHarness {
public:
    ManagedStoreHarness()
    {
        // A constructor cannot return the result, so it is kept for the fixture's SetUp to assert.
        m_started = m_backend.start();
        const std::optional<SigningKey> key = SigningKey::generateP256();
        m_keychain.putItem(m_names.signingKeyTag(), QString::fromLatin1(KeychainSigningKeyStore::kPrivateKeyAccount),
                           {key->pkcs8(), {}, 1});
        m_backend.setPublicKey(key->publicKeyDer());
        m_keychain.putItem(m_names.serviceName(), QStringLiteral("managed.installation-id"), {"INSTALL-1", {}, 1});
        m_backend.setExpectedInstallationId(QStringLiteral("INSTALL-1"));
    }

    static QByteArray entitlementBody(double remainingSeconds, const char *status = "active")
    {
        // The number goes in without quotes, so infinity or NaN would not make valid JSON.
        return QStringLiteral(R"({"totalSeconds":3600,"usedSeconds":0,"remainingSeconds":%1,"serviceStatus":"%2"})")
            .arg(remainingSeconds)
            .arg(QLatin1String(status))
            .toUtf8();
    }

    bool waitForIdle()
    {
        // Returns false after five seconds. A store that has not begun loading also counts as
        // idle, so wait for the request first.
        return QTest::qWaitFor([this] { return !m_store.isLoading(); }, 5000);
    }

    bool m_started = false;
    FakeManagedBackend m_backend;
    QTemporaryDir m_managedFolder;
    PreferenceStore m_managedPreferences{m_managedFolder.filePath(QStringLiteral("managed.json"))};
    KeychainNamespace m_names;
    InMemoryCredentialStore m_keychain;
    KeychainSigningKeyStore m_keys{m_keychain};
    ManualClock m_clock;
    // Members are built in declaration order, so this must stay below the four it takes.
    ManagedInstallationIdentity m_identity{SecureCredentialStore(m_names, m_keychain), m_keys, m_clock};
    ManagedUploadFormatCache m_cache;
    QNetworkAccessManager m_network;
    ManagedEntitlementStore m_store{m_identity, m_cache, m_managedPreferences, m_network, m_clock,
                                    [this]() -> std::optional<BFFClientConfig> {
                                        return BFFClientConfig{m_backend.baseUrl(), QStringLiteral("audience"),
                                                               QStringLiteral("test")};
                                    }};
};

} // namespace talvenor::testing
