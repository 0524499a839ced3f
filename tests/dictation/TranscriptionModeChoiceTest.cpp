/*
 * Checks which processing mode chooseTranscriptionProcessingMode picks from three inputs: the
 * enhancement switch, the multimodal configuration and the optional managed flag. modeCases()
 * pairs sets of those inputs with the mode they must give, and the parameterised test runs once
 * per row under the row's name. The rows share no state, so one can be added or moved without
 * touching the others.
 */
#include "DictationConfigs.h"

#include "dictation/processing/TranscriptionModeChoice.h"

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

using Mode = RecordingProcessingMode;

struct ModeCase {
    // Becomes the last part of the test's name, so gtest needs it to be unique and made of
    // letters, digits or underscores.
    const char *name;
    bool enhancementEnabled;
    MultimodalConfig configuration;
    // An empty value means the flag is missing, which must count as a refusal: c::managed() with
    // enhancement on gives nativeASRWithLanguageEnhancement for both false and std::nullopt.
    std::optional<bool> promptedAllowed;
    Mode expected;
};

std::vector<ModeCase> modeCases()
{
    namespace c = dictationConfigs;
    // Neighbouring rows mostly differ in one input, so a failing row points at the input that was
    // misread. With enhancement on, c::customEndpoint(true) expects
    // nativeASRWithLanguageEnhancement, while c::customEndpoint(false) has no language model to
    // enhance with and falls back to plainMultimodal.
    return {
        {"ManagedPromptedOn", true, c::managed(), true, Mode::promptedMultimodal},
        {"ManagedPromptedEnhancementOff", false, c::managed(), true, Mode::plainMultimodal},
        {"ManagedFlagFalseOn", true, c::managed(), false, Mode::nativeASRWithLanguageEnhancement},
        {"ManagedFlagMissingOn", true, c::managed(), std::nullopt, Mode::nativeASRWithLanguageEnhancement},
        {"ManagedFlagFalseOff", false, c::managed(), false, Mode::nativeASR},
        {"ManagedFlagMissingOff", false, c::managed(), std::nullopt, Mode::nativeASR},
        // The managed flag speaks for the managed route alone.
        {"GeminiOnWithoutManagedFlag", true, c::gemini(), std::nullopt, Mode::promptedMultimodal},
        {"GeminiOff", false, c::gemini(), true, Mode::plainMultimodal},
        {"CustomEndpointOnWithLanguage", true, c::customEndpoint(true), true, Mode::nativeASRWithLanguageEnhancement},
        {"CustomEndpointOnWithoutLanguage", true, c::customEndpoint(false), true, Mode::plainMultimodal},
        {"CustomEndpointOff", false, c::customEndpoint(true), true, Mode::plainMultimodal},
        {"NativeRecognitionOnWithoutLanguage", true, c::dashScopeNative(false), true, Mode::nativeASR},
        {"NativeRecognitionOnWithLanguage", true, c::dashScopeNative(true), true, Mode::nativeASRWithLanguageEnhancement},
        {"NativeRecognitionOff", false, c::dashScopeNative(true), true, Mode::nativeASR},
        {"RealtimeOnWithLanguage", true, c::realtime(true), std::nullopt, Mode::nativeASRWithLanguageEnhancement},
        {"RealtimeOnWithoutLanguage", true, c::realtime(false), std::nullopt, Mode::nativeASR},
        // A language role nobody gave a key is no language model: a speech-only set-up.
        {"NativeRecognitionOnLanguageWithoutKey", true, c::withoutLanguageKey(c::dashScopeNative(true)), true,
         Mode::nativeASR},
        {"NativeRecognitionOnLanguageBlankKey", true,
         c::withoutLanguageKey(c::dashScopeNative(true), QStringLiteral(" \n")), true, Mode::nativeASR},
        {"RealtimeOnLanguageWithoutKey", true, c::withoutLanguageKey(c::realtime(true)), std::nullopt, Mode::nativeASR},
        {"CustomEndpointOnLanguageWithoutKey", true, c::withoutLanguageKey(c::customEndpoint(true)), true,
         Mode::plainMultimodal},
        {"DisabledOn", true, c::disabled(), true, Mode::plainMultimodal},
        {"DisabledOff", false, c::disabled(), std::nullopt, Mode::plainMultimodal},
    };
}

class TranscriptionModeChoiceTable : public ::testing::TestWithParam<ModeCase> {};

TEST_P(TranscriptionModeChoiceTable, FirstRuleThatHoldsWins)
{
    const ModeCase &c = GetParam();
    // Both sides go through the mode table's text, so a failure prints readable names instead of
    // bare enum values.
    EXPECT_EQ(kRecordingProcessingModeTable.text(
                  chooseTranscriptionProcessingMode(c.enhancementEnabled, c.configuration, c.promptedAllowed)),
              kRecordingProcessingModeTable.text(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, TranscriptionModeChoiceTable, ::testing::ValuesIn(modeCases()),
                         [](const ::testing::TestParamInfo<ModeCase> &info) { return info.param.name; });

} // namespace
