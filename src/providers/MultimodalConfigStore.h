#pragma once

#include "providers/ApiKeyKeychain.h"
#include "providers/AvailableModel.h"
#include "providers/BFFClientConfig.h"
#include "providers/MultimodalConfig.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace talvenor {

class PreferenceStore;

// The one holder of the provider configuration: loaded once (every older stored form
// accepted), API keys in the keychain and the rest as JSON in the shared preferences, every
// assignment written through at once. Also answers whether each route can be used now.
//
// A key the keychain could not read (a locked keyring) is never taken for an empty one: it
// stays as it was in memory and its item is left untouched until the user types a new key,
// so a launch with the keyring locked cannot erase the stored keys. Main thread.
class MultimodalConfigStore : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        PreferenceStore &sharedPreferences;
        ApiKeyKeychain keys;
        // Every preference suite the launch migration read: each persist that stored every key
        // removes the copies of the configuration that still hold a key in the clear.
        QList<PreferenceStore *> migratedSuites;
        std::function<std::optional<BFFClientConfig>()> loadManagedConfig;
        // Whether the managed installation id is stored (asked at load and on refresh).
        std::function<QCoro::Task<bool>()> hasInstallationId;
    };

    explicit MultimodalConfigStore(Dependencies dependencies, QObject *parent = nullptr);

    // Creation: the stored configuration, else the older unprefixed one (removed once fully
    // persisted), else the default (switched off while the managed service cannot be used);
    // then persisted. A stored configuration that cannot be read
    // is copied aside first (see ProviderPreferenceKeys.h).
    QCoro::Task<> load();
    // Re-reads whether the installation id is present.
    QCoro::Task<> refreshManagedIdentity();

    // Whether load() has read the stored configuration (its persisting may still be under way).
    bool isLoaded() const { return m_isLoaded; }
    const MultimodalConfig &config() const { return m_config; }
    MultimodalConfig effectiveConfig() const { return m_config; }
    // Assigns and persists: the preference always, in the keychain only the keys that changed
    // (and any whose earlier write failed). True when every key is in the keychain.
    QCoro::Task<bool> setConfig(MultimodalConfig config);

    // Writes every key item and the preference.
    QCoro::Task<bool> persist();
    QCoro::Task<MultimodalConfig> loadAPIKeys(MultimodalConfig config);

    // Whether the keychain could not read the role's key for `provider` (so the empty key in
    // memory is not the stored one).
    bool isAPIKeyUnreadable(ModelRole role, MultimodalProvider provider) const
    {
        return m_unreadableItems.contains(itemKey(role, provider));
    }

    // Whether this build names a managed service at all (its bundle information has an address).
    bool isManagedServiceOffered() const;
    bool isManagedRouteReady() const;
    bool isRoleReady(ModelRole role) const;
    bool isSpeechRouteAvailable() const;
    bool isLanguageRouteAvailable() const;
    bool isVisionRouteAvailable() const;
    std::optional<TranscriptionRoute> managedFallbackRoute() const;
    AvailableModel activeSpeechModel() const;
    QList<AvailableModel> availableSpeechModels() const;

Q_SIGNALS:
    void configChanged();
    // Once, when load() has read the stored configuration.
    void loaded();
    // The configuration was written, at load or at a save, on the event loop's next turn: the
    // DashScope vocabulary is to follow it.
    void persisted();
    // A keychain write of one key finished (whether or not it succeeded).
    void apiKeyWritten();

private:
    static QString itemKey(ModelRole role, MultimodalProvider provider);
    // What an installation with nothing stored starts with.
    MultimodalConfig startingConfig() const;
    // Keeps the stored configuration that cannot be read, before `replacement` (told in the
    // log) takes its place.
    void keepUnreadableCopy(const QString &replacement);
    void markLoaded();
    // The items whose key differs from `before`, and those whose last write failed.
    QSet<QString> itemsToWrite(const QMap<QString, QString> &before) const;
    // Writes the keys of `items` (never an unreadable one) and the preference.
    QCoro::Task<bool> persistItems(QSet<QString> items);
    // Writes the key of one item as it is when the write starts; writes of one item never
    // overlap, and one overtaken while it waits is left out.
    QCoro::Task<bool> writeKey(ModelRole role, MultimodalProvider provider);
    // Off when switched off, the managed service's readiness on the managed route, else the
    // provider's own condition.
    bool isRouteAvailable(const std::function<bool()> &isCustomProviderReady) const;

    Dependencies m_dependencies;
    MultimodalConfig m_config;
    bool m_hasInstallationId = false;
    bool m_isLoaded = false;
    // Per-role items whose read failed: not written until a new key is assigned for them.
    QSet<QString> m_unreadableItems;
    // Items whose last write failed: written again with the next change.
    QSet<QString> m_unsavedItems;
    QSet<QString> m_keyWritesInFlight;
    QHash<QString, quint64> m_keyWriteTickets;
};

} // namespace talvenor
