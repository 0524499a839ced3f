/*
 * Pins down the model catalogue: the models of each provider, the texts that enum values are
 * stored as, the JSON form of a model, and the names and labels shown to the user. The expected
 * rows are written out here, so a change to the catalogue has to be made in both places. The exact
 * comparisons of localised texts need the shared language manager to be unset, so the one test
 * that installs a manager has to take it away again when it ends.
 */
#include "LocalizationFixture.h"

#include "providers/AvailableModel.h"
#include "providers/ContextLevel.h"
#include "providers/MultimodalModel.h"

#include <gtest/gtest.h>

using namespace talvenor;
using Cap = ModelCapability;
using Transport = MultimodalTransport;

namespace {

// Capabilities are compared as sets, so the order in which they are listed does not matter.
const std::set<Cap> kAll{Cap::audioTranscription, Cap::promptedAudioTranscription, Cap::textCompletion,
                         Cap::visionInput};

struct Row {
    const char *id;
    const char *displayName;
    const char *descriptionKey;
    Transport transport;
    std::set<Cap> capabilities;
};

// Without a language manager the descriptions come back as their keys.
TEST(Catalogue, RowsPerProviderInOrder)
{
    // Order counts, as rows are compared by index. Tests further down also pick models by
    // position, such as at(2) of dashscope for qwen3.5-omni-flash, so moving a row can break them
    // too.
    const QList<std::pair<MultimodalProvider, QList<Row>>> expected{
        {MultimodalProvider::gemini,
         {{"gemini-2.5-flash", "Gemini 2.5 Flash", "model.cost_effective", Transport::openAICompatible, kAll},
          {"gemini-2.5-pro", "Gemini 2.5 Pro", "model.best_performance", Transport::openAICompatible, kAll},
          {"gemini-2.0-flash", "Gemini 2.0 Flash", "model.fast_stable", Transport::openAICompatible, kAll}}},
        {MultimodalProvider::dashscope,
         {{"qwen3.8-flash", "Qwen3.8 Flash", "model.latest_gen", Transport::openAICompatible,
           {Cap::textCompletion, Cap::visionInput}},
          {"qwen3.7-flash-2026-07-15", "Qwen3.7 Flash", "model.latest_gen", Transport::openAICompatible,
           {Cap::textCompletion, Cap::visionInput}},
          {"qwen3.5-omni-flash", "Qwen3.5 Omni Flash", "model.omni_one_pass", Transport::openAICompatible, kAll},
          {"qwen-audio-3.0-asr-flash", "Qwen Audio 3.0 ASR Flash", "model.native_asr_beijing",
           Transport::dashScopeNativeASR, {Cap::audioTranscription}},
          {"fun-asr-realtime-2026-02-28", "Fun-ASR Realtime 2026-02-28", "model.fun_asr_realtime",
           Transport::dashScopeFunASRRealtime, {Cap::audioTranscription}}}},
        {MultimodalProvider::openrouter,
         {{"google/gemini-2.5-flash", "Gemini 2.5 Flash", "model.via_openrouter", Transport::openAICompatible, kAll},
          {"google/gemini-2.5-pro", "Gemini 2.5 Pro", "model.best_performance", Transport::openAICompatible, kAll},
          {"google/gemini-2.0-flash-001", "Gemini 2.0 Flash", "model.fast_stable", Transport::openAICompatible,
           kAll}}},
        {MultimodalProvider::custom, {}},
    };
    for (const auto &[provider, rows] : expected) {
        SCOPED_TRACE(rawValue(provider).toStdString());
        const QList<MultimodalModel> models = MultimodalModel::catalogue(provider);
        // Ends the test before the loop could index past a shorter list. For custom, which has no
        // rows, this size check is all there is.
        ASSERT_EQ(models.size(), rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(models[i].id, QLatin1String(rows[i].id));
            EXPECT_EQ(models[i].displayName, QLatin1String(rows[i].displayName));
            EXPECT_EQ(models[i].description, QLatin1String(rows[i].descriptionKey));
            EXPECT_EQ(models[i].transport, rows[i].transport);
            EXPECT_EQ(models[i].capabilities, rows[i].capabilities);
        }
    }
}

TEST(Catalogue, LookupIsExactAndCustomHasNothing)
{
    EXPECT_TRUE(MultimodalModel::find(MultimodalProvider::dashscope, QStringLiteral("qwen3.5-omni-flash")));
    // Ids are neither trimmed nor case-folded: a leading space or capitals make a known id
    // unknown.
    EXPECT_FALSE(MultimodalModel::find(MultimodalProvider::dashscope, QStringLiteral(" qwen3.5-omni-flash")));
    EXPECT_FALSE(MultimodalModel::find(MultimodalProvider::dashscope, QStringLiteral("QWEN3.5-omni-flash")));
    // This id exists, but under openrouter; a lookup stays within the given provider's models.
    EXPECT_FALSE(MultimodalModel::find(MultimodalProvider::gemini, QStringLiteral("google/gemini-2.5-flash")));
    EXPECT_FALSE(MultimodalModel::find(MultimodalProvider::custom, QStringLiteral("gemini-2.5-flash")));
}

TEST(Catalogue, EnumTablesRoundTrip)
{
    // The table is a generic parameter because the tables hold different enum types. A failed
    // ASSERT in here returns from the lambda alone, so the remaining tables are still checked. The
    // size check also keeps *text++ from running past the expected texts.
    const auto roundTrip = [](const auto &table, std::initializer_list<const char *> texts) {
        ASSERT_EQ(table.entries.size(), texts.size());
        auto text = texts.begin();
        for (const auto &[value, stored] : table.entries) {
            EXPECT_STREQ(stored, *text++);
            EXPECT_EQ(table.value(table.text(value)), value);
        }
        // Matching is case-sensitive: the provider table has gemini, yet Gemini finds nothing.
        EXPECT_FALSE(table.value(QStringLiteral("Gemini")));
    };
    roundTrip(kMultimodalProviderTable, {"gemini", "dashscope", "openrouter", "custom"});
    roundTrip(kTranscriptionRouteTable, {"defaultBFF", "customProvider", "disabled"});
    roundTrip(kModelRoleTable, {"speechRecognition", "language", "vision"});
    roundTrip(kModelCapabilityTable, {"audioTranscription", "promptedAudioTranscription", "textCompletion", "visionInput"});
    roundTrip(kMultimodalTransportTable,
              {"geminiNative", "openAICompatible", "dashScopeNativeASR", "dashScopeFunASRRealtime"});
}

TEST(Catalogue, ModelJsonRoundTripsAndNeedsEveryKey)
{
    const MultimodalModel model = MultimodalModel::catalogue(MultimodalProvider::dashscope).at(2);
    const auto json = model.toJson();
    // Compares the dumped text, so key order counts. A plain nlohmann::json would sort the keys
    // and put capabilities first, so toJson() has to return a type that keeps insertion order.
    EXPECT_EQ(json.dump(),
              R"({"id":"qwen3.5-omni-flash","displayName":"Qwen3.5 Omni Flash","description":"model.omni_one_pass",)"
              R"("transport":"openAICompatible","capabilities":["audioTranscription","promptedAudioTranscription",)"
              R"("textCompletion","visionInput"]})");
    // Here the text is parsed into a plain nlohmann::json, which sorts its keys, so fromJson()
    // cannot depend on their order.
    EXPECT_EQ(MultimodalModel::fromJson(nlohmann::json::parse(json.dump())), model);
    for (const char *key : {"id", "displayName", "description", "transport", "capabilities"}) {
        // Parsed afresh each round, so exactly one key is missing at a time.
        nlohmann::json partial = nlohmann::json::parse(json.dump());
        partial.erase(key);
        EXPECT_FALSE(MultimodalModel::fromJson(partial)) << key;
    }
}

TEST(Catalogue, AvailableModelIdAndLabel)
{
    const AvailableModel omni{MultimodalProvider::dashscope,
                              *MultimodalModel::find(MultimodalProvider::dashscope, QStringLiteral("qwen3.5-omni-flash"))};
    // The provider is part of the id, so the same model id under two providers still gives two
    // different ids.
    EXPECT_EQ(omni.id(), QStringLiteral("dashscope:qwen3.5-omni-flash"));
    const AvailableModel pro{MultimodalProvider::openrouter, MultimodalModel::catalogue(MultimodalProvider::openrouter).at(1)};
    EXPECT_EQ(pro.label(), QStringLiteral("OpenRouter - Gemini 2.5 Pro"));
    EXPECT_NE(omni, pro);
    // Equal values must hash alike to work as keys in QHash or QSet; a copy is the simplest equal
    // value.
    EXPECT_EQ(qHash(omni), qHash(AvailableModel{omni}));
}

TEST(Catalogue, ProviderNamesAndEndpoints)
{
    EXPECT_EQ(multimodalProvider::displayName(MultimodalProvider::gemini), QStringLiteral("Google Gemini"));
    EXPECT_EQ(multimodalProvider::displayName(MultimodalProvider::openrouter), QStringLiteral("OpenRouter"));
    // These two names are looked up in the string table, unlike the two fixed names above, so
    // their keys come back.
    EXPECT_EQ(multimodalProvider::displayName(MultimodalProvider::dashscope), QStringLiteral("provider.dashscope"));
    EXPECT_EQ(multimodalProvider::displayName(MultimodalProvider::custom), QStringLiteral("provider.custom"));
    EXPECT_TRUE(multimodalProvider::defaultEndpoint(MultimodalProvider::gemini).endsWith(QLatin1String("/v1beta")));
    EXPECT_TRUE(multimodalProvider::defaultEndpoint(MultimodalProvider::dashscope)
                    .endsWith(QLatin1String("/compatible-mode/v1")));
    EXPECT_TRUE(multimodalProvider::defaultEndpoint(MultimodalProvider::openrouter).endsWith(QLatin1String("/api/v1")));
    EXPECT_TRUE(multimodalProvider::defaultEndpoint(MultimodalProvider::custom).isEmpty());
}

TEST(Catalogue, DescriptionsFollowTheInterfaceLanguage)
{
    // Its destructor sets the shared manager back to null, so the other tests get keys whichever
    // order they run in.
    talvenor::testing::ScopedLanguage language(AppLanguage::en);
    // The text is the one valid at the time of the call, so the catalogue is asked again after the
    // language switch.
    const QString english = MultimodalModel::catalogue(MultimodalProvider::gemini).at(0).description;
    const QString dashScopeEnglish = multimodalProvider::displayName(MultimodalProvider::dashscope);
    EXPECT_NE(english, QStringLiteral("model.cost_effective"));
    language.set(AppLanguage::zhHans);
    const QString chinese = MultimodalModel::catalogue(MultimodalProvider::gemini).at(0).description;
    EXPECT_NE(chinese, english);
    EXPECT_NE(chinese, QStringLiteral("model.cost_effective"));
    EXPECT_NE(multimodalProvider::displayName(MultimodalProvider::dashscope), dashScopeEnglish);
    EXPECT_EQ(multimodalProvider::displayName(MultimodalProvider::gemini), QStringLiteral("Google Gemini"));
    EXPECT_EQ(contextLevel::label(ContextLevel::longTerm),
              LanguageManager::shared()->localizedString(QStringLiteral("context_level.long_term")));
    // The check above would also hold if the string were missing from the table, with the key on
    // both sides; this one rules that out.
    EXPECT_NE(contextLevel::label(ContextLevel::longTerm), QStringLiteral("context_level.long_term"));
}

TEST(Catalogue, ContextLevelRawValues)
{
    // The result is dereferenced unchecked, so 0 to 3 must all be valid levels; 4 and -1 below are
    // the nearest values outside.
    for (int raw = 0; raw <= 3; ++raw)
        EXPECT_EQ(contextLevel::rawValue(*contextLevel::fromRawValue(raw)), raw);
    EXPECT_FALSE(contextLevel::fromRawValue(4));
    EXPECT_FALSE(contextLevel::fromRawValue(-1));
    EXPECT_EQ(contextLevel::label(ContextLevel::shortTerm), QStringLiteral("context_level.short_term"));
}

} // namespace
