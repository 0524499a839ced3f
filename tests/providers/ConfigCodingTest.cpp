/*
 * Pins down how a MultimodalConfig becomes JSON bytes and is read back, including the forms that
 * older data can have. Writing is checked byte for byte or member by member; reading is checked by
 * decoding a literal document and comparing its roles with ones built by role(). Where a document
 * leaves out vision or language, decode works them out from the speech role, and several tests
 * trace that step. The parameterised suite at the end holds the opposite rule: one bad member
 * makes the whole document fail.
 */
#include "providers/MultimodalConfigCoding.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

const QString kDashScope = multimodalProvider::defaultEndpoint(MultimodalProvider::dashscope);
const QString kGemini = multimodalProvider::defaultEndpoint(MultimodalProvider::gemini);

ModelRoleConfiguration role(MultimodalProvider provider, const QString &endpoint, const char *selected,
                            const char *custom = "")
{
    return {provider, endpoint, QString::fromUtf8(selected), QString::fromUtf8(custom)};
}

// A failed decode is reported with the document's text and the test runs on with a default
// configuration, since EXPECT_TRUE does not stop it and reading an empty optional would be
// undefined. Suits documents that must decode.
MultimodalConfig decoded(const char *json)
{
    const auto config = MultimodalConfigCoding::decode(QByteArray(json));
    EXPECT_TRUE(config) << json;
    return config.value_or(MultimodalConfig{});
}

TEST(ConfigCoding, InstallationDefaultBytes)
{
    const QByteArray dash = kDashScope.toUtf8();
    // The comparison is on bytes, so member order, the lack of white space and the written-out
    // empty customModelId and apiKeys are part of the check. The endpoint is spliced in without
    // JSON escaping, which holds while the address has no quote or backslash.
    const QByteArray expected =
        R"({"transcriptionRoute":"defaultBFF",)"
        R"("speechRecognition":{"provider":"dashscope","endpoint":")" + dash + R"(","selectedModelId":"qwen3.5-omni-flash","customModelId":""},)"
        R"("language":{"provider":"dashscope","endpoint":")" + dash + R"(","selectedModelId":"qwen3.8-flash","customModelId":""},)"
        R"("vision":{"provider":"dashscope","endpoint":")" + dash + R"(","selectedModelId":"qwen3.8-flash","customModelId":""},)"
        R"("apiKeys":{}})";
    EXPECT_EQ(MultimodalConfigCoding::installationDefaultData(), expected);
    EXPECT_EQ(MultimodalConfigCoding::decode(expected), MultimodalConfig::installationDefault());
}

TEST(ConfigCoding, StoreDefaultRoundTrips)
{
    const MultimodalConfig &config = MultimodalConfig::storeDefault();
    EXPECT_EQ(config.transcriptionRoute, TranscriptionRoute::defaultBFF);
    EXPECT_EQ(config.speechRecognition, role(MultimodalProvider::dashscope, kDashScope, "fun-asr-realtime-2026-02-28"));
    EXPECT_EQ(config.language, role(MultimodalProvider::dashscope, kDashScope, "qwen3.7-flash-2026-07-15"));
    EXPECT_EQ(config.vision, role(MultimodalProvider::dashscope, kDashScope, "qwen3.7-flash-2026-07-15"));
    EXPECT_TRUE(config.apiKeys.isEmpty());
    EXPECT_EQ(MultimodalConfigCoding::decode(MultimodalConfigCoding::storeDefaultData()), config);
}

TEST(ConfigCoding, WritesLanguageOnlyWhenPresentAndNeverTheRequestRole)
{
    MultimodalConfig config = MultimodalConfig::storeDefault();
    config.language.reset();
    // Set to something other than speechRecognition, the value that decoding gives below;
    // otherwise a stored requestRole could not be told from a dropped one.
    config.requestRole = ModelRole::vision;
    config.apiKeys.insert(QStringLiteral("speechRecognition.dashscope"), QStringLiteral("k"));
    // ordered_json keeps members as written. The plain json type sorts them by name, which would
    // put apiKeys first and hide a change of order.
    const auto json = nlohmann::ordered_json::parse(MultimodalConfigCoding::encode(config)->toStdString());
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"transcriptionRoute", "speechRecognition", "vision", "apiKeys"}));
    EXPECT_EQ(json["apiKeys"], (nlohmann::ordered_json{{"speechRecognition.dashscope", "k"}}));
    // Read back, the absent language role is derived again only when the speech model can
    // complete text: fun-asr cannot, so it stays absent.
    const MultimodalConfig back = *MultimodalConfigCoding::decode(*MultimodalConfigCoding::encode(config));
    EXPECT_FALSE(back.language);
    EXPECT_EQ(back.requestRole, ModelRole::speechRecognition);
}

TEST(ConfigCoding, EmptyObjectIsTheOldestGeminiDefault)
{
    // A missing route reads as customProvider, not as the defaultBFF of a new installation, so an
    // old document stays on the user's own provider. The speech role is filled from defaults, and
    // vision and language come out as copies of it.
    const MultimodalConfig config = decoded("{}");
    const auto speech = role(MultimodalProvider::gemini, kGemini, "gemini-2.5-flash");
    EXPECT_EQ(config.transcriptionRoute, TranscriptionRoute::customProvider);
    EXPECT_EQ(config.speechRecognition, speech);
    EXPECT_EQ(config.language, speech);
    EXPECT_EQ(config.vision, speech);
    EXPECT_TRUE(config.apiKeys.isEmpty());
}

TEST(ConfigCoding, OldestFlatFormWithOneKey)
{
    // The role's fields sit at the top level here. The missing endpoint becomes the provider's
    // default, and the key is filed under the bare name "dashscope", the entry apiKeyForRole falls
    // back to when a role has none of its own.
    const MultimodalConfig config =
        decoded(R"({"provider":"dashscope","selectedModelId":"qwen3.5-omni-flash","apiKey":"sk-old"})");
    const auto speech = role(MultimodalProvider::dashscope, kDashScope, "qwen3.5-omni-flash");
    EXPECT_EQ(config.transcriptionRoute, TranscriptionRoute::customProvider);
    EXPECT_EQ(config.speechRecognition, speech);
    EXPECT_EQ(config.language, speech);
    EXPECT_EQ(config.vision, speech);
    EXPECT_EQ(config.apiKeys, (QMap<QString, QString>{{QStringLiteral("dashscope"), QStringLiteral("sk-old")}}));
    EXPECT_TRUE(decoded(R"({"apiKey":""})").apiKeys.isEmpty());
    // "apiKey" is only read when "apiKeys" is absent; an empty "apiKeys" is taken as it is.
    EXPECT_TRUE(decoded(R"({"apiKeys":{},"apiKey":"sk-old"})").apiKeys.isEmpty());
}

TEST(ConfigCoding, AudioIsTheEarlierNameOfTheSpeechRole)
{
    // The unknown top-level provider is harmless because a role object is present; with no such
    // object the same kind of value fails, as flat_unknown_provider shows. The blanks around the
    // endpoint are kept as typed.
    const MultimodalConfig config = decoded(
        R"({"transcriptionRoute":"disabled","audio":{"provider":"custom","endpoint":" http://x ","selectedModelId":"","customModelId":"m"},)"
        R"("provider":"nonsense"})");
    EXPECT_EQ(config.transcriptionRoute, TranscriptionRoute::disabled);
    EXPECT_EQ(config.speechRecognition, role(MultimodalProvider::custom, QStringLiteral(" http://x "), "", "m"));
    // The custom provider has no catalogue: the DashScope omni vision role and no language role.
    EXPECT_EQ(config.vision, role(MultimodalProvider::dashscope, kDashScope, "qwen3.5-omni-flash"));
    EXPECT_FALSE(config.language);
    // "speechRecognition" wins over "audio".
    EXPECT_EQ(decoded(R"({"speechRecognition":{"provider":"gemini","endpoint":"e","selectedModelId":"s","customModelId":""},)"
                      R"("audio":{"provider":"custom","endpoint":"","selectedModelId":"","customModelId":""}})")
                  .speechRecognition.provider,
              MultimodalProvider::gemini);
}

TEST(ConfigCoding, DerivationFromTheSpeechModel)
{
    // The speech endpoint is "e", yet vision gets the DashScope default: when the speech model
    // cannot take the role, a complete standard role is used and nothing is carried over. Language
    // has no such fallback.
    const MultimodalConfig realtime = decoded(
        R"({"speechRecognition":{"provider":"dashscope","endpoint":"e","selectedModelId":"fun-asr-realtime-2026-02-28","customModelId":""}})");
    EXPECT_EQ(realtime.vision, role(MultimodalProvider::dashscope, kDashScope, "qwen3.5-omni-flash"));
    EXPECT_FALSE(realtime.language);

    // A custom id with spaces names the catalogue model after trimming; stored as typed.
    const MultimodalConfig spaced = decoded(
        R"({"speechRecognition":{"provider":"dashscope","endpoint":"e","selectedModelId":"fun-asr-realtime-2026-02-28","customModelId":"  qwen3.5-omni-flash\n"}})");
    EXPECT_EQ(spaced.speechRecognition.customModelId, QStringLiteral("  qwen3.5-omni-flash\n"));
    // Derivation copies the whole speech role: endpoint "e", the selected realtime id and the
    // untrimmed custom id. Trimming matters for finding the model, not for what is stored.
    EXPECT_EQ(spaced.vision, spaced.speechRecognition);
    EXPECT_EQ(spaced.language, spaced.speechRecognition);

    // Present roles are taken as they are.
    const MultimodalConfig explicitRoles = decoded(
        R"({"speechRecognition":{"provider":"dashscope","endpoint":"e","selectedModelId":"qwen3.5-omni-flash","customModelId":""},)"
        R"("vision":{"provider":"openrouter","endpoint":"v","selectedModelId":"x","customModelId":""},)"
        R"("language":{"provider":"gemini","endpoint":"l","selectedModelId":"y","customModelId":""}})");
    EXPECT_EQ(explicitRoles.vision, role(MultimodalProvider::openrouter, QStringLiteral("v"), "x"));
    EXPECT_EQ(explicitRoles.language, role(MultimodalProvider::gemini, QStringLiteral("l"), "y"));
}

TEST(ConfigCoding, NullCountsAsAbsentAndUnknownKeysAreIgnored)
{
    const MultimodalConfig config = decoded(
        R"({"transcriptionRoute":null,"speechRecognition":null,"audio":null,"language":null,"vision":null,)"
        R"("apiKeys":null,"apiKey":null,"provider":null,"somethingNew":[1,2]})");
    // The rule covers top-level members. A null inside a role object is an error, as role_null_key
    // below shows.
    EXPECT_EQ(config, decoded("{}"));
}

struct FailureCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and consist of
    // letters, digits and underscores.
    const char *name;
    const char *json;
};

class ConfigDecodingFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ConfigDecodingFailure, FailsAsAWhole)
{
    EXPECT_FALSE(MultimodalConfigCoding::decode(QByteArray(GetParam().json)));
    EXPECT_FALSE(MultimodalConfigCoding::isDecodable(QByteArray(GetParam().json)));
}

// A role object must bring its four members, so a missing customModelId fails, while the flat form
// may have gaps. A key that is a number rejects the document instead of being skipped.
// invalid_utf8 is an ordinary literal, not a raw one, because \xff has to become the byte itself.
INSTANTIATE_TEST_SUITE_P(
    Stored, ConfigDecodingFailure,
    ::testing::Values(
        FailureCase{"not_json", "{"},
        FailureCase{"empty_data", ""},
        FailureCase{"array", "[]"},
        FailureCase{"unknown_route", R"({"transcriptionRoute":"managed"})"},
        FailureCase{"route_wrong_type", R"({"transcriptionRoute":1})"},
        FailureCase{"role_missing_key",
                    R"({"speechRecognition":{"provider":"gemini","endpoint":"","selectedModelId":""}})"},
        FailureCase{"role_null_key",
                    R"({"speechRecognition":{"provider":"gemini","endpoint":null,"selectedModelId":"","customModelId":""}})"},
        FailureCase{"role_unknown_provider",
                    R"({"vision":{"provider":"azure","endpoint":"","selectedModelId":"","customModelId":""}})"},
        FailureCase{"role_not_object", R"({"language":"gemini"})"},
        FailureCase{"flat_unknown_provider", R"({"provider":"azure"})"},
        FailureCase{"flat_wrong_type", R"({"endpoint":42})"},
        FailureCase{"api_keys_wrong_value", R"({"apiKeys":{"gemini":1}})"},
        FailureCase{"api_keys_not_object", R"({"apiKeys":["k"]})"},
        FailureCase{"api_key_wrong_type", R"({"apiKey":true})"},
        FailureCase{"invalid_utf8", "{\"apiKey\":\"\xff\"}"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
