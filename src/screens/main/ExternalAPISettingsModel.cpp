/*
 * Stands between the External API page and the config store. An edit copies the stored config,
 * changes the copy and passes the whole of it to publish(), which saves without waiting. What the
 * model keeps itself is view state by role: the chosen picker row, the visible keys and the last
 * check with the settings it was made for. Several methods publish and then read config() again,
 * so they rely on the store presenting the new config at once, while the answer about the keychain
 * may come later.
 */
#include "screens/main/ExternalAPISettingsModel.h"

#include "core/LanguageManager.h"
#include "providers/MultimodalConfigStore.h"
#include "providers/TextTrimming.h"
#include "screens/main/MainLogging.h"
#include "screens/main/ProviderKeyVerifier.h"

#include <QPointer>

namespace talvenor {

namespace {

// Saves without making the caller wait, then tells `done` whether every key reached the
// keychain.
QCoro::Task<> saveDetached(QPointer<MultimodalConfigStore> store, MultimodalConfig config,
                           std::function<void(bool allKeysSaved)> done)
{
    // With the store already gone the task ends without calling done. The arguments are taken by
    // value because the coroutine can outlive the call that started it.
    if (!store)
        co_return;
    const bool allKeysSaved = co_await store->setConfig(std::move(config));
    if (!allKeysSaved)
        qCWarning(lcMainScreens) << "[ExternalAPI] not every key reached the keychain";
    done(allKeysSaved);
}

// The caller must have made sure that verifier is not null. The model is held through a QPointer,
// so an answer that arrives after the page has closed is dropped.
QCoro::Task<> runVerification(QPointer<ExternalAPISettingsModel> model, ProviderKeyVerifier *verifier, ModelRole role,
                              MultimodalConfig config,
                              std::function<void(ExternalAPISettingsModel &, ProviderKeyVerifier::Outcome)> finish)
{
    const ProviderKeyVerifier::Outcome outcome = co_await verifier->verify(role, std::move(config));
    if (model)
        finish(*model, outcome);
}

} // namespace

ExternalAPISettingsModel::ExternalAPISettingsModel(MultimodalConfigStore &store, ProviderKeyVerifier *verifier,
                                                   QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_verifier(verifier)
{
}

// Stands in for a role that has no slot in the config; setAPIKey() writes it into the config when
// the language role gets its first key.
ModelRoleConfiguration ExternalAPISettingsModel::defaultLanguageConfiguration()
{
    return {MultimodalProvider::dashscope, multimodalProvider::defaultEndpoint(MultimodalProvider::dashscope),
            QStringLiteral("qwen3.5-omni-flash"), {}};
}

ModelCapability ExternalAPISettingsModel::capability(ModelRole role)
{
    switch (role) {
    case ModelRole::speechRecognition:
        return ModelCapability::audioTranscription;
    case ModelRole::language:
        return ModelCapability::textCompletion;
    case ModelRole::vision:
        return ModelCapability::visionInput;
    }
    return ModelCapability::textCompletion;
}

// Refers to the store's own config, so methods that edit it, or need it unchanged while a check
// runs, take a copy.
const MultimodalConfig &ExternalAPISettingsModel::config() const
{
    return m_store.config();
}

bool ExternalAPISettingsModel::isCustomProviderEnabled() const
{
    return config().transcriptionRoute == TranscriptionRoute::customProvider;
}

void ExternalAPISettingsModel::setCustomProviderEnabled(bool on)
{
    MultimodalConfig next = config();
    if (on) {
        next.transcriptionRoute = TranscriptionRoute::customProvider;
        publish(std::move(next));
        // The picker rows are worked out again from the stored settings, after the new route has
        // been published.
        for (ModelRole role : kAllModelRoles)
            syncModelSelection(role);
        return;
    }
    // Goes back to the managed route if the store offers one, otherwise the service is off. Only
    // the route changes: role settings and keys stay in the config and are found again when the
    // switch is turned back on.
    next.transcriptionRoute = m_store.managedFallbackRoute().value_or(TranscriptionRoute::disabled);
    publish(std::move(next));
}

ModelRoleConfiguration ExternalAPISettingsModel::roleConfiguration(ModelRole role) const
{
    if (const ModelRoleConfiguration *slot = config().slot(role))
        return *slot;
    return defaultLanguageConfiguration();
}

void ExternalAPISettingsModel::setRoleConfiguration(ModelRole role, const ModelRoleConfiguration &configuration)
{
    // Starting from the full config keeps the other roles, the keys and the route as they are.
    MultimodalConfig next = config();
    switch (role) {
    case ModelRole::speechRecognition:
        next.speechRecognition = configuration;
        break;
    case ModelRole::language:
        next.language = configuration;
        break;
    case ModelRole::vision:
        next.vision = configuration;
        break;
    }
    publish(std::move(next));
}

MultimodalProvider ExternalAPISettingsModel::providerSelection(ModelRole role) const
{
    return roleConfiguration(role).provider;
}

void ExternalAPISettingsModel::selectProvider(ModelRole role, MultimodalProvider provider)
{
    // Read before the role's configuration is replaced, as the old model id is an input to the new
    // provider's default.
    const QString carriedOver = roleConfiguration(role).effectiveModelId();
    setRoleConfiguration(role, ModelRoleConfiguration::providerDefault(role, provider, carriedOver));
    clearValidation(role);
    syncModelSelection(role);
}

// Filters the provider's catalogue by what the role needs and keeps its order. The result may be
// empty, which leaves the card with only its custom row.
QList<MultimodalModel> ExternalAPISettingsModel::availableModels(ModelRole role) const
{
    QList<MultimodalModel> models;
    for (const MultimodalModel &model : MultimodalModel::catalogue(providerSelection(role))) {
        if (model.has(capability(role)))
            models.append(model);
    }
    return models;
}

QString ExternalAPISettingsModel::modelSelection(ModelRole role) const
{
    // A role not yet synchronised counts as having a custom model.
    return m_modelSelections.value(role, QString::fromLatin1(kCustomModelOptionId));
}

void ExternalAPISettingsModel::selectModel(ModelRole role, const QString &id)
{
    // Recorded before the config is published, so a refresh set off by the store already sees the
    // new row.
    m_modelSelections.insert(role, id);
    ModelRoleConfiguration configuration = roleConfiguration(role);
    if (id == QLatin1String(kCustomModelOptionId)) {
        // The effective model stays the same: the listed id moves into the custom field.
        if (configuration.customModelId.isEmpty())
            configuration.customModelId = configuration.selectedModelId;
    } else {
        configuration.selectedModelId = id;
        // A custom id left here would win in syncModelSelection(), and the picker would jump back
        // to the custom row the next time the page appears.
        configuration.customModelId.clear();
    }
    setRoleConfiguration(role, configuration);
    clearValidation(role);
    // The picker row is not part of the config, so the store cannot announce this change.
    Q_EMIT viewStateChanged();
}

// Leaves the picker row alone, so emptying the field while typing does not switch to a listed
// model. That is decided at the next syncModelSelection().
void ExternalAPISettingsModel::setCustomModelId(ModelRole role, const QString &id)
{
    ModelRoleConfiguration configuration = roleConfiguration(role);
    configuration.customModelId = id;
    setRoleConfiguration(role, configuration);
}

// An earlier check needs no clearing here: validation() compares the settings and stops reporting
// a result made for another endpoint.
void ExternalAPISettingsModel::setEndpoint(ModelRole role, const QString &endpoint)
{
    ModelRoleConfiguration configuration = roleConfiguration(role);
    configuration.endpoint = endpoint;
    setRoleConfiguration(role, configuration);
}

QString ExternalAPISettingsModel::displayedAPIKey(ModelRole role) const
{
    return config().apiKeyForRole(role);
}

// A key that is held always counts as present; the store is asked about an unreadable one only
// when the key is empty.
ExternalAPISettingsModel::KeyState ExternalAPISettingsModel::keyState(ModelRole role) const
{
    if (!displayedAPIKey(role).isEmpty())
        return KeyState::present;
    return m_store.isAPIKeyUnreadable(role, providerSelection(role)) ? KeyState::unreadable : KeyState::empty;
}

void ExternalAPISettingsModel::setAPIKey(ModelRole role, const QString &key)
{
    // A language role without a slot is shown with the default configuration. Storing that default
    // first makes the key belong to a configuration that really exists in the config.
    if (role == ModelRole::language && !config().language) {
        setRoleConfiguration(ModelRole::language, defaultLanguageConfiguration());
        syncModelSelection(ModelRole::language);
    }
    // Copied only after the default may have been stored above; an earlier copy would lack the
    // language slot and publishing it would remove the slot again.
    MultimodalConfig next = config();
    // Filed under role and provider together, so the key is tied to the provider selected at this
    // moment.
    next.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(role, providerSelection(role)), key);
    m_lastTypedKeyRole = role;
    publish(std::move(next));
}

// Works out the picker row from the stored settings. A custom id that is more than blanks selects
// the custom row; otherwise the selected id is looked up among the models the picker offers. An id
// the catalogue does not list also ends on the custom row: "x" with an empty custom id gives
// kCustomModelOptionId.
void ExternalAPISettingsModel::syncModelSelection(ModelRole role)
{
    const ModelRoleConfiguration configuration = roleConfiguration(role);
    QString selection = QString::fromLatin1(kCustomModelOptionId);
    if (textTrimming::trimmed(configuration.customModelId).isEmpty()) {
        for (const MultimodalModel &model : availableModels(role)) {
            if (model.id == configuration.selectedModelId)
                selection = model.id;
        }
    }
    m_modelSelections.insert(role, selection);
    Q_EMIT viewStateChanged();
}

void ExternalAPISettingsModel::handleAppear()
{
    // The config may have changed since the page was last shown, so the rows are derived again for
    // each role.
    for (ModelRole role : kAllModelRoles)
        syncModelSelection(role);
}

void ExternalAPISettingsModel::toggleKeyVisibility(ModelRole role)
{
    // remove() reports whether the role was in the set, so one call both hides a visible key and
    // detects a hidden one.
    if (!m_visibleKeys.remove(role))
        m_visibleKeys.insert(role);
    Q_EMIT viewStateChanged();
}

bool ExternalAPISettingsModel::canVerifyRole(ModelRole role)
{
    return ProviderKeyVerifier::canVerify(role);
}

bool ExternalAPISettingsModel::canVerify(ModelRole role) const
{
    return m_verifier && ProviderKeyVerifier::canVerify(role) && !isValidating(role);
}

ExternalAPISettingsModel::CheckedSettings ExternalAPISettingsModel::checkedSettings(const MultimodalConfig &config,
                                                                                 ModelRole role)
{
    // A role without a slot is represented by an empty configuration, so two snapshots taken
    // before it is configured still compare equal.
    const ModelRoleConfiguration *slot = config.slot(role);
    return {config.transcriptionRoute, slot ? *slot : ModelRoleConfiguration{}, config.apiKeyForRole(role)};
}

// A result counts only while the route, the role's configuration and its key are those that were
// checked. Nothing is erased by an edit: after a check of key "abc", typing "abcd" hides the
// result and going back to "abc" shows it again.
std::optional<ExternalAPISettingsModel::Validation> ExternalAPISettingsModel::validation(ModelRole role) const
{
    if (!m_validationMessages.contains(role))
        return std::nullopt;
    if (m_validationChecked.value(role) != checkedSettings(config(), role))
        return std::nullopt;
    return Validation{m_validationSuccess.value(role), m_validationMessages.value(role)};
}

void ExternalAPISettingsModel::verifyAPIKey(ModelRole role)
{
    if (!m_verifier || isValidating(role))
        return;
    // A copy, because the user can go on editing while the check runs; the snapshot made from it
    // later tells whether the answer still applies.
    const MultimodalConfig published = config();
    const CheckedSettings checked = checkedSettings(published, role);
    // A key of blanks only, such as three spaces, fails at once without calling the verifier.
    if (textTrimming::trimmed(published.apiKeyForRole(role)).isEmpty()) {
        finishValidation(role, false, localizedString("settings.api_verify_key_empty"), checked);
        return;
    }
    // Marked before the check starts, so a second request for this role returns early. Removing
    // the old message keeps an outdated result from being reported meanwhile.
    m_validatingRoles.insert(role);
    m_validationMessages.remove(role);
    Q_EMIT viewStateChanged();
    runVerification(QPointer<ExternalAPISettingsModel>(this), m_verifier, role, published,
                    [role, checked](ExternalAPISettingsModel &model, const ProviderKeyVerifier::Outcome &outcome) {
                        // Must come before finishValidation(), whose signal refreshes the cards: a
                        // role still marked as validating would show progress instead of the
                        // result.
                        model.m_validatingRoles.remove(role);
                        if (outcome.isSuccess)
                            model.finishValidation(role, true, localizedString("settings.api_verify_success"), checked);
                        else
                            model.finishValidation(role, false,
                                                   localizedString("settings.api_verify_failed_fmt").arg(outcome.errorDescription),
                                                   checked);
                    });
}

// Starts the save and returns without waiting for it. When several saves overlap, the keychain
// flag follows the one that answers last.
void ExternalAPISettingsModel::publish(MultimodalConfig config)
{
    QPointer<ExternalAPISettingsModel> self(this);
    saveDetached(QPointer<MultimodalConfigStore>(&m_store), std::move(config), [self](bool allKeysSaved) {
        if (self)
            self->setLastSaveMissedKeychain(!allKeysSaved);
    });
}

void ExternalAPISettingsModel::setLastSaveMissedKeychain(bool missed)
{
    // Saves follow each keystroke, so the view is told only when the answer differs from the
    // previous one.
    if (missed == m_didLastSaveMissKeychain)
        return;
    m_didLastSaveMissKeychain = missed;
    Q_EMIT viewStateChanged();
}

void ExternalAPISettingsModel::clearValidation(ModelRole role)
{
    // Removing the message is enough, since validation() looks for it first; what remains in the
    // other two maps is overwritten by the next check.
    if (m_validationMessages.remove(role))
        Q_EMIT viewStateChanged();
}

// All three entries are written before the signal, because its receivers may call validation() at
// once.
void ExternalAPISettingsModel::finishValidation(ModelRole role, bool isSuccess, QString message,
                                                CheckedSettings checked)
{
    m_validationSuccess.insert(role, isSuccess);
    m_validationChecked.insert(role, std::move(checked));
    m_validationMessages.insert(role, std::move(message));
    Q_EMIT viewStateChanged();
}

} // namespace talvenor
