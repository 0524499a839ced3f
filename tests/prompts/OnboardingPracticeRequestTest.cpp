/*
 * Checks the request that a practice take in onboarding is built from, given the kind of practice,
 * the app language and the current speech configuration. Cleanup and translation pass the
 * configuration through with no terms. Glossary practice adds one term chosen by language and, for
 * some configurations, also switches the model and attaches a profile carrying that term.
 */
#include "prompts/OnboardingPracticeRequest.h"

#include "PromptTestConfigs.h"

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

const QString kMainline = QStringLiteral("fun-asr-realtime");

MultimodalConfig managedRoute()
{
    MultimodalConfig config = MultimodalConfig::storeDefault();
    config.transcriptionRoute = TranscriptionRoute::defaultBFF;
    return config;
}

// Selects the mainline model and empties the typed model id, so the result names one model,
// whichever of the two fields named it before.
MultimodalConfig forcedOntoMainline(MultimodalConfig config)
{
    config.speechRecognition.selectedModelId = kMainline;
    config.speechRecognition.customModelId = QString();
    return config;
}

struct PracticeCase {
    const char *name;
    OnboardingPracticeKind kind;
    AppLanguage language;
    MultimodalConfig config;
    // Holds the configuration, the glossary terms and an optional request profile, in that order.
    OnboardingPracticeRequest expected;
};

class PracticeRequestTable : public ::testing::TestWithParam<PracticeCase> {};

TEST_P(PracticeRequestTable, BuildsTheTakesRequest)
{
    const PracticeCase &c = GetParam();
    EXPECT_EQ(OnboardingPracticeRequest::make(c.kind, c.language, c.config), c.expected);
}

// Constants in a file are initialised in the order of their definition, so kMainline has to stay
// above the ones built from it.
const MultimodalConfig kRealtime = dashScopeSpeech(kRealtimeModel);
const MultimodalConfig kTypedMainline = dashScopeSpeech(kNativeFlashModel, TranscriptionRoute::customProvider, kMainline);
const MultimodalConfig kMainlineDisabled = dashScopeSpeech(kMainline, TranscriptionRoute::disabled);
const QStringList kBlinkr{QStringLiteral("Blinkr")};
const QStringList kChineseTerm{QStringLiteral("蓝云千帆")};

// Where the model is switched, the same term appears both in the term list and in the profile.
// With the managed route, a disabled route or the native model, the configuration stays as it is
// and the term travels without a profile.
INSTANTIATE_TEST_SUITE_P(
    Table, PracticeRequestTable,
    ::testing::Values(
        PracticeCase{"cleanup_on_realtime", OnboardingPracticeKind::cleanup, AppLanguage::en, kRealtime, {kRealtime, {}, std::nullopt}},
        PracticeCase{"translation_on_realtime", OnboardingPracticeKind::translation, AppLanguage::zhHans, kRealtime,
                     {kRealtime, {}, std::nullopt}},
        PracticeCase{"glossary_english_managed", OnboardingPracticeKind::glossary, AppLanguage::en, managedRoute(),
                     {managedRoute(), kBlinkr, std::nullopt}},
        PracticeCase{"glossary_realtime_model", OnboardingPracticeKind::glossary, AppLanguage::en, kRealtime,
                     {forcedOntoMainline(kRealtime), kBlinkr, FunASRRequestProfile::mainline(kBlinkr)}},
        PracticeCase{"glossary_chinese_typed_mainline", OnboardingPracticeKind::glossary, AppLanguage::zhHans, kTypedMainline,
                     {forcedOntoMainline(kTypedMainline), kChineseTerm, FunASRRequestProfile::mainline(kChineseTerm)}},
        PracticeCase{"glossary_mainline_route_disabled", OnboardingPracticeKind::glossary, AppLanguage::en, kMainlineDisabled,
                     {kMainlineDisabled, kBlinkr, std::nullopt}},
        PracticeCase{"glossary_native_model", OnboardingPracticeKind::glossary, AppLanguage::zhHans, dashScopeSpeech(kNativeFlashModel),
                     {dashScopeSpeech(kNativeFlashModel), kChineseTerm, std::nullopt}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
