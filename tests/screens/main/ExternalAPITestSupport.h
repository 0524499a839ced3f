/*
 * Gives tests a configuration store over a JSON preference file in a temporary folder and a
 * keychain in memory, with helpers that fill and read both behind the store's back. The store is
 * created and loaded on first use, so preferences, keys and failures can be prepared before that.
 */
#pragma once

#include "platform/InMemoryCredentialStore.h"
#include "platform/PreferenceStore.h"
#include "providers/MultimodalConfigCoding.h"
#include "providers/MultimodalConfigStore.h"
#include "providers/ProviderPreferenceKeys.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace talvenor::testing {

// A configuration store over a preference file and a keychain in memory, as the External API
// page sees it.
class ConfigStoreHarness {
public:
    MultimodalConfigStore &store()
    {
        if (!m_store) {
            MultimodalConfigStore::Dependencies dependencies{
                m_shared,
                ApiKeyKeychain(SecureCredentialStore(m_names, m_keychain)),
                {&m_shared},
                [this] { return m_managedConfig; },
                [this]() -> QCoro::Task<bool> { co_return m_hasInstallationId; },
            };
            m_store = std::make_unique<MultimodalConfigStore>(std::move(dependencies));
            // Waits for the load, so no caller sees a store that is still empty.
            QCoro::waitFor(m_store->load());
        }
        return *m_store;
    }

    void storeConfig(const MultimodalConfig &config)
    {
        QCoro::waitFor(store().setConfig(config));
    }

    QString keychainText(ModelRole role, MultimodalProvider provider) const
    {
        const auto item = m_keychain.item(m_names.serviceName(), ApiKeyKeychain::accountName(role, provider));
        // An absent item gives a null string.
        return item ? QString::fromUtf8(item->data) : QString();
    }

    void putKey(ModelRole role, MultimodalProvider provider, const QByteArray &key)
    {
        m_keychain.putItem(m_names.serviceName(), ApiKeyKeychain::accountName(role, provider), {key, {}, 1});
    }

    // Lets the detached saves finish.
    static void settle()
    {
        // One pass can queue further events, such as the next step of a save, so several are run.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QByteArray storedPreferences() const
    {
        QFile file(m_folder.filePath(QStringLiteral("shared.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::optional<MultimodalConfig> storedConfig() const
    {
        // Decodes the value held by m_shared, without going through the store.
        return MultimodalConfigCoding::decode(
            m_shared.value(QString::fromLatin1(providerPreferenceKeys::kMultimodalConfig)).toByteArray());
    }

    // Declared before m_shared, whose path comes from it; m_store stands last and is destroyed
    // before everything it uses.
    QTemporaryDir m_folder;
    PreferenceStore m_shared{m_folder.filePath(QStringLiteral("shared.json"))};
    KeychainNamespace m_names = KeychainNamespace::forBundle(QStringLiteral("com.example.Test"));
    InMemoryCredentialStore m_keychain;
    bool m_hasInstallationId = false;
    // The managed service this build names; none by default, as in a build without one.
    std::optional<BFFClientConfig> m_managedConfig;
    std::unique_ptr<MultimodalConfigStore> m_store;
};

class ExternalAPIStoreFixture : public ::testing::Test, public ConfigStoreHarness {};

} // namespace talvenor::testing
