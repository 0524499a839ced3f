/*
 * Pins down which options a provider request gets for a processing mode, and how a mode is timed,
 * checked and chosen. A body passes first through providerRequestOptions and then, if a mode is
 * set, through applyProcessingModeOptions, whose members replace those already there. The outcome
 * depends on provider and model together, and in the cases without reasoning support the body
 * stays as it was. The other tests cover timeouts, the check that a managed answer was made in the
 * mode asked for, and the fallback from quality to speed.
 */
#include "postprocess/ProcessingModeChoice.h"
#include "providers/ProviderRequestOptions.h"

#include <gtest/gtest.h>

using namespace talvenor;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Mode = VoiceCommandProcessingMode;

namespace {

MultimodalConfig requestFor(MultimodalProvider provider, const char *model)
{
    MultimodalConfig config;
    config.transcriptionRoute = TranscriptionRoute::customProvider;
    // A request in the language role takes its model from speechRecognition:
    // ModelIsComparedExactly changes just that selection and the outcome changes, though vision
    // still names the known model.
    config.speechRecognition = {provider, {}, QString::fromLatin1(model), {}};
    config.vision = config.speechRecognition;
    config.requestRole = ModelRole::language;
    return config;
}

const char *kind(const Json &value)
{
    // type_name() answers "number" for 0 and 0.0 alike, hence the separate names.
    // is_number_integer() is true for signed and unsigned values, so a parsed 0 and one set from
    // an int get the same name.
    if (value.is_boolean())
        return "boolean";
    if (value.is_number_integer())
        return "integer";
    if (value.is_number_float())
        return "float";
    return value.type_name();
}

struct OptionsCase {
    const char *name;
    MultimodalProvider provider;
    const char *model;
    std::optional<Mode> mode;
    const char *expectedBody; // what a body of {"model":"m"} becomes
    bool supportsReasoning;
};

class RequestOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(RequestOptions, BodyMembers)
{
    const OptionsCase &c = GetParam();
    const MultimodalConfig config = requestFor(c.provider, c.model);
    Json body = {{"model", "m"}};
    // The order matters: for DashScope's reasoning models this sets enable_thinking to false, and
    // quality mode then turns the same member to true.
    providerRequestOptions(body, config);
    if (c.mode)
        applyProcessingModeOptions(body, config, *c.mode);
    const Json expected = Json::parse(c.expectedBody);
    // ordered_json compares members in sequence, so the expected text also fixes the order in
    // which they are added.
    EXPECT_EQ(body, expected);
    // JSON equality takes 0 and 0.0 for the same value: integers must stay integers.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(kind(body[it.key()]), kind(*it)) << it.key();
    EXPECT_EQ(config.supportsReasoningOption(), c.supportsReasoning);
}

// In speed mode gemini-2.5-flash gets a thinking budget of 0, but gemini-2.5-pro keeps 128. The
// custom provider gets nothing even for qwen3.8-flash, which has options under DashScope, while
// OpenRouter gets them for a made-up model name.
INSTANTIATE_TEST_SUITE_P(
    PerProviderAndMode, RequestOptions,
    ::testing::Values(
        OptionsCase{"gemini_flash_speed", MultimodalProvider::gemini, "gemini-2.5-flash", Mode::speed,
                    R"({"model":"m","generationConfig":{"thinkingConfig":{"thinkingBudget":0,"includeThoughts":false}}})", true},
        OptionsCase{"gemini_flash_lite_quality", MultimodalProvider::gemini, "gemini-2.5-flash-lite", Mode::quality,
                    R"({"model":"m","generationConfig":{"thinkingConfig":{"thinkingBudget":1024,"includeThoughts":false}}})", true},
        OptionsCase{"gemini_pro_speed", MultimodalProvider::gemini, "gemini-2.5-pro", Mode::speed,
                    R"({"model":"m","generationConfig":{"thinkingConfig":{"thinkingBudget":128,"includeThoughts":false}}})", true},
        OptionsCase{"gemini_20_quality", MultimodalProvider::gemini, "gemini-2.0-flash", Mode::quality,
                    R"({"model":"m"})", false},
        OptionsCase{"dashscope_reasoning_no_mode", MultimodalProvider::dashscope, "qwen3.8-flash", std::nullopt,
                    R"({"model":"m","enable_thinking":false,"temperature":0})", true},
        OptionsCase{"dashscope_reasoning_speed", MultimodalProvider::dashscope, "qwen3.7-flash-2026-07-15", Mode::speed,
                    R"({"model":"m","enable_thinking":false,"temperature":0,"max_tokens":4096})", true},
        OptionsCase{"dashscope_reasoning_quality", MultimodalProvider::dashscope, "qwen3.8-flash", Mode::quality,
                    R"({"model":"m","enable_thinking":true,"temperature":0,"thinking_budget":4096,"max_tokens":16384})", true},
        OptionsCase{"dashscope_omni_quality", MultimodalProvider::dashscope, "qwen3.5-omni-flash", Mode::quality,
                    R"({"model":"m"})", false},
        OptionsCase{"openrouter_speed", MultimodalProvider::openrouter, "anything", Mode::speed,
                    R"({"model":"m","reasoning":{"enabled":false,"exclude":true}})", true},
        OptionsCase{"openrouter_quality", MultimodalProvider::openrouter, "anything", Mode::quality,
                    R"({"model":"m","reasoning":{"enabled":true,"exclude":true,"effort":"low"}})", true},
        OptionsCase{"custom_quality", MultimodalProvider::custom, "qwen3.8-flash", Mode::quality, R"({"model":"m"})", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RequestOptions, TopLevelMembersAreReplacedNotMerged)
{
    const MultimodalConfig config = requestFor(MultimodalProvider::gemini, "gemini-2.5-pro");
    // Both the temperature and the nested "other" are gone afterwards, because generationConfig is
    // replaced as a whole. Members that a caller wants to keep in it have to be added after this
    // call.
    Json body = {{"generationConfig", {{"temperature", 0.2}, {"thinkingConfig", {{"other", 1}}}}}};
    applyProcessingModeOptions(body, config, Mode::quality);
    EXPECT_EQ(body, Json::parse(R"({"generationConfig":{"thinkingConfig":{"thinkingBudget":1024,"includeThoughts":false}}})"));
}

TEST(RequestOptions, ModelIsComparedExactly)
{
    MultimodalConfig config = requestFor(MultimodalProvider::dashscope, "qwen3.8-flash");
    // The leading space is not trimmed, so the name matches no known model and neither function
    // adds anything.
    config.speechRecognition.customModelId = QStringLiteral(" qwen3.8-flash");
    Json body = Json::object();
    providerRequestOptions(body, config);
    applyProcessingModeOptions(body, config, Mode::quality);
    EXPECT_EQ(body, Json::object());
    EXPECT_FALSE(config.supportsReasoningOption());
}

TEST(ProcessingMode, RequestTimeout)
{
    using voiceCommandProcessing::requestTimeout;
    // Quality raises a given timeout to at least 180 s: 30 s becomes 180 s, and 240 s stays. Speed
    // takes the given value as it is. With none given, the defaults are 180 s and 60 s.
    EXPECT_EQ(requestTimeout(Mode::quality, 240s), 240s);
    EXPECT_EQ(requestTimeout(Mode::quality, 30s), 180s);
    EXPECT_EQ(requestTimeout(Mode::speed, 30s), 30s);
    EXPECT_EQ(requestTimeout(Mode::quality, std::nullopt), 180s);
    EXPECT_EQ(requestTimeout(Mode::speed, std::nullopt), 60s);
}

TEST(ProcessingMode, VerifyManagedResponse)
{
    using voiceCommandProcessing::verifyManagedResponse;
    // An empty optional means that the answer is accepted. For quality it has to be an object
    // whose processingMode is the string "quality"; a missing member, a value of another type or a
    // null answer gives this error. Speed asks for nothing, so even null passes.
    const auto failure = std::optional(VoiceCommandProcessingError::managedQualityUnavailable);
    EXPECT_EQ(verifyManagedResponse(Json::parse(R"({"processingMode":"quality","text":"x"})"), Mode::quality), std::nullopt);
    EXPECT_EQ(verifyManagedResponse(Json::parse(R"({"processingMode":"speed"})"), Mode::quality), failure);
    EXPECT_EQ(verifyManagedResponse(Json::parse(R"({"text":"x"})"), Mode::quality), failure);
    EXPECT_EQ(verifyManagedResponse(Json::parse(R"({"processingMode":["quality"]})"), Mode::quality), failure);
    EXPECT_EQ(verifyManagedResponse(Json::parse(R"(["quality"])"), Mode::quality), failure);
    EXPECT_EQ(verifyManagedResponse(Json(), Mode::quality), failure);
    EXPECT_EQ(verifyManagedResponse(Json(), Mode::speed), std::nullopt);
    EXPECT_EQ(verifyManagedResponse(Json::parse(R"({"text":"x"})"), Mode::speed), std::nullopt);
    EXPECT_EQ(voiceCommandProcessing::errorDescription(VoiceCommandProcessingError::reasoningUnavailable),
              QStringLiteral("lab.processing_mode_unavailable"));
}

TEST(ProcessingMode, RawValuesRoundTrip)
{
    // Going over the table also covers a mode added later. Two modes sharing one text would fail
    // here, as the lookup can return just one of them.
    for (const auto &[mode, text] : kVoiceCommandProcessingModeTable.entries)
        EXPECT_EQ(kVoiceCommandProcessingModeTable.value(voiceCommandProcessing::rawValue(mode)), mode) << text;
    EXPECT_EQ(voiceCommandProcessing::rawValue(Mode::quality), QStringLiteral("quality"));
}

TEST(ProcessingMode, PostProcessingKeepsQualityOnlyWhereItCanBeServed)
{
    MultimodalConfig gemini20 = requestFor(MultimodalProvider::gemini, "gemini-2.0-flash");
    EXPECT_EQ(effectiveProcessingMode(Mode::quality, gemini20), Mode::speed);
    // The missing reasoning support of this model lowers the mode on the custom route, but not on
    // this one.
    gemini20.transcriptionRoute = TranscriptionRoute::defaultBFF;
    EXPECT_EQ(effectiveProcessingMode(Mode::quality, gemini20), Mode::quality);
    EXPECT_EQ(effectiveProcessingMode(Mode::quality, requestFor(MultimodalProvider::openrouter, "x")), Mode::quality);
    EXPECT_EQ(effectiveProcessingMode(Mode::speed, requestFor(MultimodalProvider::openrouter, "x")), Mode::speed);
}

} // namespace
