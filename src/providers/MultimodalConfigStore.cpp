/*
 * Holds the provider configuration in memory and keeps its stored form in step: API keys go to the
 * keychain, one item per role and provider, and the rest goes into one JSON preference. load()
 * fills the memory copy from the first stored form that decodes, while later changes run from
 * setConfig() through itemsToWrite() and persistItems() to writeKey(). Unreadable items and items
 * whose last write failed are remembered between calls, and both sets must be empty before the
 * older preference is removed. The route and model queries answer from memory, so they reflect a
 * change before it is stored.
 */
#include "providers/MultimodalConfigStore.h"

#include "platform/PreferenceStore.h"
#include "providers/LegacyConfigScrubber.h"
#include "providers/MultimodalConfigCoding.h"
#include "providers/ProviderPreferenceKeys.h"
#include "providers/ProvidersLogging.h"
#include "providers/TextTrimming.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace talvenor {

namespace {

const QString kCustomDescription = QStringLiteral("自定义");

// Stands in for the configured speech role while the managed route is active, so the user's own
// provider and model do not affect that route.
ModelRoleConfiguration managedSpeechRole()
{
    return {MultimodalProvider::dashscope, multimodalProvider::defaultEndpoint(MultimodalProvider::dashscope),
            QStringLiteral("qwen3.5-omni-flash"), {}};
}

} // namespace

// startingConfig() reads m_dependencies and m_hasInstallationId, so it runs in the body, once both
// are initialised.
MultimodalConfigStore::MultimodalConfigStore(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    // Until the load has asked for the installation id, the managed route counts as unusable.
    m_config = startingConfig();
}

MultimodalConfig MultimodalConfigStore::startingConfig() const
{
    // The managed route only where it can answer: otherwise the installation starts switched
    // off, which is what the settings page shows and what a take then does.
    MultimodalConfig config = MultimodalConfig::storeDefault();
    if (!isManagedRouteReady())
        config.transcriptionRoute = TranscriptionRoute::disabled;
    return config;
}

QString MultimodalConfigStore::itemKey(ModelRole role, MultimodalProvider provider)
{
    // The same string indexes apiKeys, the unreadable, unsaved and in-flight sets and the write
    // tickets, so one role and provider pair matches across all of them.
    return MultimodalConfig::apiKeyDictionaryKey(role, provider);
}

QCoro::Task<> MultimodalConfigStore::load()
{
    // Comes first because startingConfig() in the last branch depends on the answer.
    co_await refreshManagedIdentity();
    PreferenceStore &preferences = m_dependencies.sharedPreferences;
    const QString key = QString::fromLatin1(providerPreferenceKeys::kMultimodalConfig);
    const QString legacyKey = QString::fromLatin1(providerPreferenceKeys::kLegacyMultimodalConfig);

    if (auto stored = MultimodalConfigCoding::decode(preferences.value(key).toByteArray())) {
        // An earlier launch that could not finish the migration (keyring locked) left the
        // older preference behind; its keys are still owed to the keychain.
        const auto unfinished = MultimodalConfigCoding::decode(preferences.value(legacyKey).toByteArray());
        if (unfinished) {
            // Only gaps are filled: a key already present in the newer configuration wins over the
            // older one.
            for (auto it = unfinished->apiKeys.cbegin(); it != unfinished->apiKeys.cend(); ++it) {
                if (!stored->apiKeys.contains(it.key()))
                    stored->apiKeys.insert(it.key(), it.value());
            }
        }
        // The keys are merged before the assignment, so config() never shows a half-loaded state,
        // and markLoaded() precedes the persisting, so listeners need not wait for the keychain
        // writes.
        m_config = co_await loadAPIKeys(std::move(*stored));
        markLoaded();
        // persist() stands on the left so that it runs on every load, not just when an older
        // preference was found. That preference goes only after a full success; otherwise the next
        // launch tries again.
        if (co_await persist() && unfinished)
            preferences.remove(legacyKey);
    } else if (auto legacy = MultimodalConfigCoding::decode(preferences.value(legacyKey).toByteArray())) {
        // Has to run before persist(), which writes to the very preference being copied.
        keepUnreadableCopy(QStringLiteral("the older configuration replaces it"));
        m_config = co_await loadAPIKeys(std::move(*legacy));
        markLoaded();
        if (co_await persist())
            preferences.remove(legacyKey);
    } else {
        keepUnreadableCopy(QStringLiteral("the default replaces it"));
        m_config = startingConfig();
        markLoaded();
        co_await persist();
    }
    Q_EMIT configChanged();
}

void MultimodalConfigStore::markLoaded()
{
    // A repeated load() reads everything again but does not emit loaded() a second time.
    if (m_isLoaded)
        return;
    // Set before the signal, so a directly connected slot already sees isLoaded() as true.
    m_isLoaded = true;
    Q_EMIT loaded();
}

void MultimodalConfigStore::keepUnreadableCopy(const QString &replacement)
{
    PreferenceStore &preferences = m_dependencies.sharedPreferences;
    const QString key = QString::fromLatin1(providerPreferenceKeys::kMultimodalConfig);
    // Also reached when nothing was ever stored; then there is nothing to keep and no warning to
    // log.
    if (!preferences.contains(key))
        return;
    // Persisting replaces it; a later version may still read what this one cannot. Kept aside
    // as the suite keeps a value it cannot decode, where an unreadable one found later does not
    // overwrite it; an API key in the clear never goes along.
    const QVariant stored = preferences.value(key);
    preferences.setValue(QString::fromLatin1(providerPreferenceKeys::kUnreadableMultimodalConfig), stored);
    const std::optional<QString> aside =
        preferences.keepAside(key, LegacyConfigScrubber::withoutPlaintextKeys(stored));
    if (aside)
        qCWarning(lcProviders).noquote() << QStringLiteral("[MultimodalConfigStore] The stored provider configuration "
                                                           "(%1) cannot be read; kept aside in %2, %3")
                                                .arg(key, *aside, replacement);
    else
        qCWarning(lcProviders).noquote() << QStringLiteral("[MultimodalConfigStore] The stored provider configuration "
                                                           "(%1) cannot be read and could not be kept aside; %2")
                                                .arg(key, replacement);
}

QCoro::Task<> MultimodalConfigStore::refreshManagedIdentity()
{
    // A dependency left unset counts as no installation id, since calling an empty std::function
    // would throw. Until the answer arrives the flag keeps its previous value.
    m_hasInstallationId = m_dependencies.hasInstallationId ? co_await m_dependencies.hasInstallationId() : false;
}

QCoro::Task<bool> MultimodalConfigStore::setConfig(MultimodalConfig config)
{
    for (ModelRole role : kAllModelRoles) {
        for (MultimodalProvider provider : kAllProviders) {
            // The mark must go before persistItems() runs, because that skips marked items. A key
            // made only of whitespace leaves the mark in place.
            const QString item = itemKey(role, provider);
            // A key the user typed replaces the one we could not read; nothing else does.
            if (m_unreadableItems.contains(item) && !config.apiKeys.value(item).trimmed().isEmpty())
                m_unreadableItems.remove(item);
        }
    }
    // Copied before the assignment below, as itemsToWrite() compares these keys with the new
    // m_config.
    const QMap<QString, QString> previousKeys = m_config.apiKeys;
    m_config = std::move(config);
    Q_EMIT configChanged();
    co_return co_await persistItems(itemsToWrite(previousKeys));
}

QCoro::Task<MultimodalConfig> MultimodalConfigStore::loadAPIKeys(MultimodalConfig config)
{
    const ApiKeyKeychain &keys = m_dependencies.keys;
    for (MultimodalProvider provider : kAllProviders) {
        const QString oldest = config.apiKeys.value(rawValue(provider));
        // Moved into the provider-wide keychain item and then read back, so the roles below take
        // the older key from one place. For example, a key K under a provider's bare name ends up
        // in the item of each role that uses this provider and has no key of its own.
        if (!oldest.isEmpty())
            co_await keys.saveLegacyProviderKey(oldest, provider);
        const KeychainTextRead legacyRead = co_await keys.readLegacyProviderKey(provider);
        const QString legacy = legacyRead.textOrEmpty();

        for (ModelRole role : kAllModelRoles) {
            const QString item = itemKey(role, provider);
            const KeychainTextRead currentRead = co_await keys.readKey(role, provider);
            // A failed read is not an empty one: falling through would save the provider-wide key
            // over a stored key that is merely locked. The mark also makes persistItems() return
            // false, which keeps the older preference for another launch.
            if (currentRead.isFailed()) {
                qCWarning(lcProviders) << "API key unreadable, left as stored:" << item;
                m_unreadableItems.insert(item);
                continue;
            }
            const QString current = currentRead.textOrEmpty();
            // slot() can give null for a role the configuration lacks. The provider-wide key goes
            // only to roles set to this provider, and never replaces a key of their own.
            const ModelRoleConfiguration *slot = config.slot(role);
            const bool legacyApplies = slot && slot->provider == provider && current.isEmpty();
            const QString value = legacyApplies ? legacy : current;
            // Skipping leaves the map as it was, so a per-role key that came from older JSON
            // survives here and is written by the persist() that follows in load().
            if (value.isEmpty())
                continue;
            config.apiKeys.insert(item, value);
            // An empty current value means the key came from the provider-wide item and still
            // needs its per-role copy. The result can be ignored because load() then persists
            // every item.
            if (current.isEmpty())
                co_await keys.save(value, role, provider);
        }
    }
    co_return config;
}

QCoro::Task<bool> MultimodalConfigStore::persist()
{
    // Names every pair, including those without a key: an item missing from apiKeys is written as
    // an empty text.
    QSet<QString> every;
    for (ModelRole role : kAllModelRoles) {
        for (MultimodalProvider provider : kAllProviders)
            every.insert(itemKey(role, provider));
    }
    co_return co_await persistItems(std::move(every));
}

QSet<QString> MultimodalConfigStore::itemsToWrite(const QMap<QString, QString> &before) const
{
    // A key field saves on every keystroke: only the item whose key changed is written (and
    // any whose last write failed), not all twelve.
    QSet<QString> items = m_unsavedItems;
    for (ModelRole role : kAllModelRoles) {
        for (MultimodalProvider provider : kAllProviders) {
            const QString item = itemKey(role, provider);
            // QString treats null and empty as equal, so a missing key and an empty one do not
            // count as a change. Going from "K" to missing does, and writes the empty text.
            if (before.value(item) != m_config.apiKeys.value(item))
                items.insert(item);
        }
    }
    return items;
}

QCoro::Task<bool> MultimodalConfigStore::persistItems(QSet<QString> items)
{
    // The store may be destroyed while a write is suspended, so no member may be touched after a
    // co_await until this pointer has been checked.
    QPointer<MultimodalConfigStore> self(this);
    for (ModelRole role : kAllModelRoles) {
        for (MultimodalProvider provider : kAllProviders) {
            const QString item = itemKey(role, provider);
            // An unreadable item is left alone: writing would erase a key we never saw.
            if (m_unreadableItems.contains(item) || !items.contains(item))
                continue;
            // The result is not needed here, since writeKey() records a failure in m_unsavedItems.
            co_await writeKey(role, provider);
            if (!self)
                co_return false;
        }
    }
    // Judged over the whole store and not just `items`: a failure or unreadable item left by an
    // earlier call also gives false.
    const bool allSaved = m_unsavedItems.isEmpty() && m_unreadableItems.isEmpty();

    // Taken after the key writes, so an assignment made while they were suspended is the one
    // stored. The keys are cleared in the copy alone; m_config keeps them.
    MultimodalConfig stored = m_config;
    stored.apiKeys.clear();
    if (const std::optional<QByteArray> data = MultimodalConfigCoding::encode(stored))
        m_dependencies.sharedPreferences.setValue(QString::fromLatin1(providerPreferenceKeys::kMultimodalConfig), *data);

    // The keys are safely in the keychain now: no suite the launch migration read may keep a
    // copy in the clear. Nothing is left to remove after the first time.
    if (allSaved)
        LegacyConfigScrubber::removePlaintextCopies(m_dependencies.migratedSuites, &m_dependencies.sharedPreferences);

    // Queued so that no slot runs in the middle of this coroutine; with `this` as context, the
    // call is dropped if the store is destroyed first.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT persisted(); }, Qt::QueuedConnection);
    co_return allSaved;
}

QCoro::Task<bool> MultimodalConfigStore::writeKey(ModelRole role, MultimodalProvider provider)
{
    const QString item = itemKey(role, provider);
    // The highest ticket marks the latest request for the item. With "a" being written, requests 2
    // and 3 for "ab" and "abc" both wait; request 2 then finds ticket 3 and leaves, and request 3
    // writes "abc".
    const quint64 ticket = ++m_keyWriteTickets[item];
    QPointer<MultimodalConfigStore> self(this);
    // One write of an item at a time, so an older value can never land after a newer one.
    while (m_keyWritesInFlight.contains(item)) {
        // The signal is shared by all items, so waking up may concern another one; the loop
        // therefore checks its own item again.
        co_await qCoro(this, &MultimodalConfigStore::apiKeyWritten);
        if (!self)
            co_return false;
    }
    // A later write of this item waits too, and stores the value current when it runs.
    if (m_keyWriteTickets.value(item) != ticket)
        co_return true;
    m_keyWritesInFlight.insert(item);
    const bool saved = co_await m_dependencies.keys.save(m_config.apiKeys.value(item), role, provider);
    if (!self)
        co_return saved;
    // Must precede the signal below: a waiter woken while the item was still listed would wait
    // again, perhaps with no further signal to come. The signal is sent after a failure too, so
    // waiters are released either way.
    m_keyWritesInFlight.remove(item);
    if (saved)
        m_unsavedItems.remove(item);
    else
        m_unsavedItems.insert(item);
    Q_EMIT apiKeyWritten();
    co_return saved;
}

bool MultimodalConfigStore::isManagedServiceOffered() const
{
    return m_dependencies.loadManagedConfig && m_dependencies.loadManagedConfig().has_value();
}

bool MultimodalConfigStore::isManagedRouteReady() const
{
    // The service is asked for on each call, but the installation id is as of the last
    // refreshManagedIdentity().
    return isManagedServiceOffered() && m_hasInstallationId;
}

bool MultimodalConfigStore::isRoleReady(ModelRole role) const
{
    return m_config.isRoleReady(role);
}

bool MultimodalConfigStore::isRouteAvailable(const std::function<bool()> &isCustomProviderReady) const
{
    switch (m_config.transcriptionRoute) {
    case TranscriptionRoute::disabled:
        return false;
    case TranscriptionRoute::defaultBFF:
        return isManagedRouteReady();
    case TranscriptionRoute::customProvider:
        return isCustomProviderReady();
    }
    // Without a default case the compiler can warn about a route added later; only a value outside
    // the enumerators gets here.
    return false;
}

bool MultimodalConfigStore::isSpeechRouteAvailable() const
{
    return isRouteAvailable([this] { return isRoleReady(ModelRole::speechRecognition); });
}

bool MultimodalConfigStore::isLanguageRouteAvailable() const
{
    // The condition is consulted on the custom route alone; the managed route ignores the
    // configured language role.
    return isRouteAvailable(
        [this] { return m_config.supportsLanguageProcessing() && isRoleReady(ModelRole::language); });
}

bool MultimodalConfigStore::isVisionRouteAvailable() const
{
    return isRouteAvailable([this] { return m_config.supportsVisionInput() && isRoleReady(ModelRole::vision); });
}

std::optional<TranscriptionRoute> MultimodalConfigStore::managedFallbackRoute() const
{
    // A build without a managed service has no such route to fall back to.
    if (isManagedRouteReady())
        return TranscriptionRoute::defaultBFF;
    return std::nullopt;
}

AvailableModel MultimodalConfigStore::activeSpeechModel() const
{
    const ModelRoleConfiguration role = m_config.transcriptionRoute == TranscriptionRoute::defaultBFF
                                            ? managedSpeechRole()
                                            : effectiveConfig().speechRecognition;
    const QString modelId = role.effectiveModelId();
    if (std::optional<MultimodalModel> model = MultimodalModel::find(role.provider, modelId))
        return {role.provider, *model};
    // An id outside the catalogue, such as one the user typed, serves as its own display name and
    // is given all four capabilities, so a capability check does not rule it out.
    MultimodalModel adHoc;
    adHoc.id = modelId;
    adHoc.displayName = modelId;
    adHoc.description = kCustomDescription;
    adHoc.transport = MultimodalTransport::openAICompatible;
    adHoc.capabilities = {ModelCapability::audioTranscription, ModelCapability::promptedAudioTranscription,
                          ModelCapability::textCompletion, ModelCapability::visionInput};
    return {role.provider, adHoc};
}

QList<AvailableModel> MultimodalConfigStore::availableSpeechModels() const
{
    QList<AvailableModel> models;
    // Outside the custom route there is no choice to offer: the list holds the active model, or
    // nothing when the route is unavailable.
    if (m_config.transcriptionRoute != TranscriptionRoute::customProvider) {
        if (isSpeechRouteAvailable())
            models.append(activeSpeechModel());
        return models;
    }
    for (MultimodalProvider provider : kAllProviders) {
        const QString perRole = QStringLiteral("speechRecognition.") + rawValue(provider);
        // A per-role entry wins by being present, even when empty: with "" there and "K" under the
        // bare provider name, the provider is skipped.
        const QString key = m_config.apiKeys.contains(perRole) ? m_config.apiKeys.value(perRole)
                                                               : m_config.apiKeys.value(rawValue(provider));
        if (textTrimming::trimmedOfSpaces(key).isEmpty())
            continue;
        // Text-only models are left out: of the five DashScope rows, the three with audio
        // transcription are listed.
        for (const MultimodalModel &model : MultimodalModel::catalogue(provider)) {
            if (model.has(ModelCapability::audioTranscription))
                models.append({provider, model});
        }
    }
    return models;
}

} // namespace talvenor
