/*
 * Runs the settings model of the External API page against a real configuration store, whose
 * preferences sit in a temporary folder and whose keychain lives in memory. A test stores a
 * configuration, drives the model as the page would, and then compares what the model shows with
 * what the store holds. Changes reach the store's in-memory configuration at once but are saved by
 * detached tasks, so checks of saved preferences or keychain items come after settle(). The model
 * is built at its first use, which leaves room to arrange the store and keychain failures
 * beforehand.
 */
#include "ExternalAPITestSupport.h"

#include "screens/main/ExternalAPISettingsModel.h"

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// The model's id for the picker entry that stands for a typed model, converted once so that it
// compares directly with modelSelection().
const QString kCustomOption = QString::fromLatin1(ExternalAPISettingsModel::kCustomModelOptionId);

class ExternalAPISettingsModelTest : public ExternalAPIStoreFixture {
protected:
    // Builds the model on the first call and returns the same one afterwards. It is bound to
    // whatever store() returns at that moment, so a test that replaces m_store must do so before
    // its first model() call.
    ExternalAPISettingsModel &model()
    {
        if (!m_model)
            m_model = std::make_unique<ExternalAPISettingsModel>(store(), nullptr);
        return *m_model;
    }

    // A custom route with Gemini for speech and vision and no language role.
    MultimodalConfig geminiConfig() const
    {
        MultimodalConfig config;
        config.transcriptionRoute = TranscriptionRoute::customProvider;
        config.speechRecognition = {MultimodalProvider::gemini, QStringLiteral("https://g.example/v1beta"),
                                    QStringLiteral("gemini-2.5-pro"), {}};
        // Both roles share provider, endpoint and model, yet their keys stay separate, because
        // keychain accounts are named by role and provider together.
        config.vision = config.speechRecognition;
        return config;
    }

    // Belongs to the derived class and is therefore destroyed before the harness's m_store, so the
    // model goes before the store it was built on.
    std::unique_ptr<ExternalAPISettingsModel> m_model;
};

TEST_F(ExternalAPISettingsModelTest, RouteSwitch)
{
    // The route starts disabled with both provider roles filled in, so the test also shows that
    // switching it on brings the stored roles back into use.
    MultimodalConfig config = geminiConfig();
    config.transcriptionRoute = TranscriptionRoute::disabled;
    storeConfig(config);

    model().setCustomProviderEnabled(true);
    EXPECT_EQ(store().config().transcriptionRoute, TranscriptionRoute::customProvider);
    // The pickers are filled here without handleAppear(), so switching the route on has to sync
    // them itself. The language role is absent from the configuration and its picker falls back to
    // the default model.
    EXPECT_EQ(model().modelSelection(ModelRole::speechRecognition), QStringLiteral("gemini-2.5-pro"));
    EXPECT_EQ(model().modelSelection(ModelRole::language), QStringLiteral("qwen3.5-omni-flash"));

    // Off without a managed identity: no service at all.
    model().setCustomProviderEnabled(false);
    EXPECT_EQ(store().config().transcriptionRoute, TranscriptionRoute::disabled);

    // Off with one, in a build that names the managed service: that service.
    m_managedConfig = BFFClientConfig{QStringLiteral("https://bff.example"), {}, {}};
    // The store reads both fields through callbacks, so setting them has no effect on its identity
    // until refreshManagedIdentity() asks again.
    m_hasInstallationId = true;
    QCoro::waitFor(store().refreshManagedIdentity());
    // The route is disabled at this point, so it must go on first for the next call to be a real
    // switch-off.
    model().setCustomProviderEnabled(true);
    model().setCustomProviderEnabled(false);
    EXPECT_EQ(store().config().transcriptionRoute, TranscriptionRoute::defaultBFF);
    // The previous check read the store's memory; the saved copy follows only after the detached
    // save has run.
    settle();
    ASSERT_TRUE(storedConfig().has_value());
    EXPECT_EQ(storedConfig()->transcriptionRoute, TranscriptionRoute::defaultBFF);
}

// One row of the table: the provider to pick and what the speech role must hold afterwards. An
// empty endpointContains means that the endpoint itself must be empty.
struct ProviderChange {
    const char *name;
    MultimodalProvider provider;
    QString endpointContains;
    QString selected;
    QString custom;
};

class ProviderChanges : public ExternalAPISettingsModelTest, public ::testing::WithParamInterface<ProviderChange> {};

TEST_P(ProviderChanges, ReplaceTheRoleAndCarryTheModelOver)
{
    // Every row starts from the same Gemini role with gemini-2.5-pro, so the expected values show
    // what each provider change does to that model.
    storeConfig(geminiConfig());
    model().selectProvider(ModelRole::speechRecognition, GetParam().provider);
    const ModelRoleConfiguration role = store().config().speechRecognition;
    EXPECT_EQ(role.provider, GetParam().provider);
    // An empty expectation needs its own branch, because every string contains the empty string
    // and contains() would accept any endpoint.
    if (GetParam().endpointContains.isEmpty())
        EXPECT_TRUE(role.endpoint.isEmpty());
    else
        EXPECT_TRUE(role.endpoint.contains(GetParam().endpointContains)) << role.endpoint.toStdString();
    EXPECT_EQ(role.selectedModelId, GetParam().selected);
    EXPECT_EQ(role.customModelId, GetParam().custom);
    // An OpenAI-compatible address has no catalogue: its picker always stands on the custom entry.
    const bool isCustom = !GetParam().custom.isEmpty() || GetParam().provider == MultimodalProvider::custom;
    // In the openrouter row isCustom is false, so the picker must show google/gemini-2.5-flash. In
    // the custom row both model ids are empty, and the provider alone makes kCustomOption the
    // expected value.
    EXPECT_EQ(model().modelSelection(ModelRole::speechRecognition), isCustom ? kCustomOption : GetParam().selected);
}

// The gemini row picks the provider the role already has and still expects gemini-2.5-flash in
// place of the stored gemini-2.5-pro. The row names become part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ProviderChanges,
    ::testing::Values(
        // Gemini's model is no guess for an OpenAI-compatible address: the custom id starts empty.
        ProviderChange{"custom", MultimodalProvider::custom, {}, {}, {}},
        ProviderChange{"dashscope", MultimodalProvider::dashscope, QStringLiteral("/compatible-mode/v1"),
                       QStringLiteral("fun-asr-realtime-2026-02-28"), {}},
        ProviderChange{"openrouter", MultimodalProvider::openrouter, QStringLiteral("/api/v1"),
                       QStringLiteral("google/gemini-2.5-flash"), {}},
        ProviderChange{"gemini", MultimodalProvider::gemini, QStringLiteral("/v1beta"),
                       QStringLiteral("gemini-2.5-flash"), {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ExternalAPISettingsModelTest, ProviderChangeShowsThatProvidersKeyAndDropsTheCheckOutcome)
{
    MultimodalConfig config = geminiConfig();
    // A key stored for one role with one provider.
    config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::speechRecognition, MultimodalProvider::gemini),
                          QStringLiteral("AIza-speech"));
    // A key under the bare provider name, tied to no role. The speech role has no OpenRouter key
    // of its own and must fall back to this one.
    config.apiKeys.insert(QStringLiteral("openrouter"), QStringLiteral("sk-or-legacy"));
    storeConfig(config);
    model().handleAppear();

    // An earlier check of an empty custom key left a message; the provider change removes it.
    model().selectProvider(ModelRole::speechRecognition, MultimodalProvider::custom);
    EXPECT_TRUE(model().displayedAPIKey(ModelRole::speechRecognition).isEmpty());

    model().selectProvider(ModelRole::speechRecognition, MultimodalProvider::openrouter);
    EXPECT_EQ(model().displayedAPIKey(ModelRole::speechRecognition), QStringLiteral("sk-or-legacy"));
    // Going back to Gemini must bring its key back, so a provider change may not discard the key
    // of the provider it leaves.
    model().selectProvider(ModelRole::speechRecognition, MultimodalProvider::gemini);
    EXPECT_EQ(model().displayedAPIKey(ModelRole::speechRecognition), QStringLiteral("AIza-speech"));
}

TEST_F(ExternalAPISettingsModelTest, ModelPicks)
{
    storeConfig(geminiConfig());
    model().handleAppear();

    // The custom entry with an empty custom id keeps the effective model.
    model().selectModel(ModelRole::speechRecognition, kCustomOption);
    // Picking the custom entry copies gemini-2.5-pro into the empty custom id, so the model in use
    // does not change just because the picker moved.
    EXPECT_EQ(store().config().speechRecognition.customModelId, QStringLiteral("gemini-2.5-pro"));
    EXPECT_EQ(model().modelSelection(ModelRole::speechRecognition), kCustomOption);

    // Typing in the custom field stores exactly what was typed and leaves the picker alone.
    model().setCustomModelId(ModelRole::speechRecognition, QStringLiteral(" my-model "));
    EXPECT_EQ(store().config().speechRecognition.customModelId, QStringLiteral(" my-model "));
    // Picking the custom entry again must not overwrite a custom id that is already there; only an
    // empty one is filled in.
    model().selectModel(ModelRole::speechRecognition, kCustomOption);
    EXPECT_EQ(store().config().speechRecognition.customModelId, QStringLiteral(" my-model "));

    // A listed model clears the custom id.
    model().selectModel(ModelRole::speechRecognition, QStringLiteral("gemini-2.0-flash"));
    EXPECT_EQ(store().config().speechRecognition.selectedModelId, QStringLiteral("gemini-2.0-flash"));
    EXPECT_TRUE(store().config().speechRecognition.customModelId.isEmpty());
}

TEST_F(ExternalAPISettingsModelTest, AppearSyncsThePickers)
{
    MultimodalConfig config = geminiConfig();
    // Vision gets a custom id of nothing but white space, and speech below gets a selected id that
    // no catalogue entry matches. The first must not move the picker to the custom entry, the
    // second must.
    config.vision.customModelId = QStringLiteral(" \n ");
    config.speechRecognition.selectedModelId = QStringLiteral("not-in-the-catalogue");
    storeConfig(config);

    for (ModelRole role : kAllModelRoles)
        EXPECT_EQ(model().modelSelection(role), kCustomOption) << "nothing is synced before the page appears";
    model().handleAppear();
    EXPECT_EQ(model().modelSelection(ModelRole::speechRecognition), kCustomOption);
    EXPECT_EQ(model().modelSelection(ModelRole::language), QStringLiteral("qwen3.5-omni-flash"));
    EXPECT_EQ(model().modelSelection(ModelRole::vision), QStringLiteral("gemini-2.5-pro"))
        << "a custom id of blanks counts as empty";
}

TEST_F(ExternalAPISettingsModelTest, KeyEditsGoToTheKeychainOnly)
{
    storeConfig(geminiConfig());
    model().setAPIKey(ModelRole::speechRecognition, QStringLiteral("AIza-typed"));
    settle();
    EXPECT_EQ(keychainText(ModelRole::speechRecognition, MultimodalProvider::gemini), QStringLiteral("AIza-typed"));
    EXPECT_EQ(model().displayedAPIKey(ModelRole::speechRecognition), QStringLiteral("AIza-typed"));
    // Searches the raw bytes of the preference file, so the key would be found under whatever name
    // it had been written.
    EXPECT_FALSE(storedPreferences().contains("AIza-typed"));
    // Keeps the check above meaningful: storedPreferences() returns nothing when the file cannot
    // be opened, and an empty result would contain no key either.
    EXPECT_FALSE(storedPreferences().isEmpty());
}

TEST_F(ExternalAPISettingsModelTest, FirstLanguageKeyStoresTheDefaultLanguageRoleFirst)
{
    storeConfig(geminiConfig());
    // The precondition of the test: with a language role already stored, setAPIKey() would have no
    // default to create.
    ASSERT_FALSE(store().config().language.has_value());
    model().setAPIKey(ModelRole::language, QStringLiteral("s"));
    // Has to stop the test on failure, since the next lines dereference the optional.
    ASSERT_TRUE(store().config().language.has_value());
    EXPECT_EQ(*store().config().language, ExternalAPISettingsModel::defaultLanguageConfiguration());
    EXPECT_EQ(store().config().language->selectedModelId, QStringLiteral("qwen3.5-omni-flash"));
    // The key is filed under role and provider, which is why the role must exist first: its
    // provider, dashscope, forms the second half of the name.
    EXPECT_EQ(store().config().apiKeys.value(QStringLiteral("language.dashscope")), QStringLiteral("s"));
    EXPECT_EQ(model().modelSelection(ModelRole::language), QStringLiteral("qwen3.5-omni-flash"));
    settle();
    EXPECT_EQ(keychainText(ModelRole::language, MultimodalProvider::dashscope), QStringLiteral("s"));
}

TEST_F(ExternalAPISettingsModelTest, AnUnreadableKeyIsNeverShownAsAnEmptyOne)
{
    MultimodalConfig config = geminiConfig();
    storeConfig(config);
    // Written straight into the keychain, so the store that is already loaded knows nothing of it.
    putKey(ModelRole::speechRecognition, MultimodalProvider::gemini, "AIza-stored");
    // Drops the loaded store so that the next store() call loads again, this time with the
    // keychain failing. The model does not exist yet and is built on the new store.
    m_store.reset();
    m_keychain.setFailure(CredentialError{CredentialFailure::locked, QStringLiteral("locked")});
    EXPECT_EQ(model().keyState(ModelRole::speechRecognition), ExternalAPISettingsModel::KeyState::unreadable);
    // Vision has no key in the keychain at all, but a locked keychain cannot tell absent from
    // unreadable, so it must not be shown as empty either.
    EXPECT_EQ(model().keyState(ModelRole::vision), ExternalAPISettingsModel::KeyState::unreadable);

    // Other edits on the page leave the stored key alone.
    model().selectModel(ModelRole::speechRecognition, QStringLiteral("gemini-2.0-flash"));
    // Lets the save caused by the model pick finish; a save that took the unreadable key for an
    // empty one would have replaced the stored item by now.
    settle();
    m_keychain.setFailure(std::nullopt);
    EXPECT_EQ(keychainText(ModelRole::speechRecognition, MultimodalProvider::gemini), QStringLiteral("AIza-stored"));
}

TEST_F(ExternalAPISettingsModelTest, AKeyTheKeyringDidNotTakeIsReported)
{
    storeConfig(geminiConfig());
    m_keychain.setFailure(CredentialError{CredentialFailure::locked, QStringLiteral("locked")});
    model().setAPIKey(ModelRole::vision, QStringLiteral("AIza-typed"));
    settle();
    EXPECT_TRUE(model().didLastSaveMissKeychain());
    // The typed text stays on the page although it was not saved, so the user does not lose it.
    EXPECT_EQ(model().displayedAPIKey(ModelRole::vision), QStringLiteral("AIza-typed"));
    EXPECT_FALSE(storedPreferences().contains("AIza-typed")) << "never into the preferences instead";

    m_keychain.setFailure(std::nullopt);
    // A different key from the first attempt, so the keychain text below can only come from this
    // second save, which also clears the report.
    model().setAPIKey(ModelRole::vision, QStringLiteral("AIza-typed2"));
    settle();
    EXPECT_FALSE(model().didLastSaveMissKeychain());
    EXPECT_EQ(keychainText(ModelRole::vision, MultimodalProvider::gemini), QStringLiteral("AIza-typed2"));
}

TEST_F(ExternalAPISettingsModelTest, KeyVisibilityToggles)
{
    storeConfig(geminiConfig());
    // Keys start hidden, and visibility is kept per role: showing the vision key leaves the
    // language key hidden.
    EXPECT_FALSE(model().isKeyVisible(ModelRole::vision));
    model().toggleKeyVisibility(ModelRole::vision);
    EXPECT_TRUE(model().isKeyVisible(ModelRole::vision));
    EXPECT_FALSE(model().isKeyVisible(ModelRole::language));
    model().toggleKeyVisibility(ModelRole::vision);
    EXPECT_FALSE(model().isKeyVisible(ModelRole::vision));
}

} // namespace
