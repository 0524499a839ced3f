/*
 * Checks how a recording's duration, mode and configuration become a context level, a prompt and
 * the log lines that report them. The first tests take the helpers one at a time with fixed
 * inputs; the last runs prepareEnhancementPrompt, which joins them, with a recording builder and a
 * log that collects lines. Expected lines are compared whole, so wording, number format and order
 * all count. Tests whose lines name a context level set the interface language first, because that
 * name is translated.
 */
#include "DictationConfigs.h"

#include "dictation/processing/SessionPreparation.h"
#include "providers/LocalizationFixture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

using Mode = RecordingProcessingMode;

TEST(SessionPreparation, ContextLevelFollowsTheDurationAlone)
{
    // NaN compares false with every bound, so its level depends on how the comparisons are
    // written; both signs are expected to end at realtime. The bounds belong to the upper level:
    // 15.0 is already shortTerm and 45.0 already longTerm, while 14.999 is still realtime.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<double, ContextLevel>> cases{
        {0.0, ContextLevel::realtime},       {14.9, ContextLevel::realtime},
        {14.999, ContextLevel::realtime},    {15.0, ContextLevel::shortTerm},
        {44.9, ContextLevel::shortTerm},     {45.0, ContextLevel::longTerm},
        {600.0, ContextLevel::longTerm},     {nan, ContextLevel::realtime},
        {-nan, ContextLevel::realtime},
    };
    for (const auto &[duration, level] : cases)
        EXPECT_EQ(int(sessionPreparation::contextLevelForDuration(duration)), int(level)) << duration;
}

TEST(SessionPreparation, DurationLineNamesTheLevelInTheInterfaceLanguage)
{
    ScopedLanguage language(AppLanguage::en);
    EXPECT_EQ(sessionPreparation::durationLine(15.0, ContextLevel::shortTerm),
              QStringLiteral("[App] Recording duration: 15.0s → context level: Recent dictations"));
    // 14.96 is printed as 15.0 yet keeps the realtime name: rounding touches only the printed
    // number, and the level is the one passed in.
    EXPECT_EQ(sessionPreparation::durationLine(14.96, ContextLevel::realtime),
              QStringLiteral("[App] Recording duration: 15.0s → context level: Current screen"));
    // Only the level's name follows the language; the rest of the line stays English.
    language.set(AppLanguage::zhHans);
    EXPECT_EQ(sessionPreparation::durationLine(45.0, ContextLevel::longTerm),
              QStringLiteral("[App] Recording duration: 45.0s → context level: 长期画像"));
}

TEST(SessionPreparation, PromptLineSaysSkippedOrCountsCharacters)
{
    // Six characters: two ideographs, a space, the emoji, a space and the accented letter. They
    // take ten UTF-16 units, so QString::size() would give 10.
    const QString prompt = QStringLiteral("润色 👍🏽 e\u0301");
    // The mode decides, not the prompt: a filled prompt is still reported as skipped here, and the
    // empty one at the end is still reported as prepared.
    EXPECT_EQ(sessionPreparation::promptLine(Mode::nativeASR, prompt),
              QStringLiteral("[App] AI enhancement skipped: mode=nativeASR"));
    EXPECT_EQ(sessionPreparation::promptLine(Mode::plainMultimodal, {}),
              QStringLiteral("[App] AI enhancement skipped: mode=plainMultimodal"));
    // A skin-toned emoji and a letter with its combining accent count as one character each.
    EXPECT_EQ(sessionPreparation::promptLine(Mode::promptedMultimodal, prompt),
              QStringLiteral("[App] enhancement_prompt=prepared chars=6"));
    EXPECT_EQ(sessionPreparation::promptLine(Mode::nativeASRWithLanguageEnhancement, {}),
              QStringLiteral("[App] enhancement_prompt=prepared chars=0"));
}

TEST(SessionPreparation, ProcessingModeLineUsesEffectiveModelIds)
{
    namespace c = dictationConfigs;
    MultimodalConfig typed = c::dashScopeNative(true);
    // Whitespace around a typed id is dropped, and an id of nothing but whitespace counts as not
    // typed, so the language model falls back to the configured one.
    typed.speechRecognition.customModelId = QStringLiteral("  my-asr\n");
    typed.language->customModelId = QStringLiteral(" \n");
    EXPECT_EQ(sessionPreparation::processingModeLine(Mode::nativeASRWithLanguageEnhancement, typed),
              QStringLiteral("[App] transcription_processing_mode=nativeASRWithLanguageEnhancement "
                             "speech_model=my-asr language_model=qwen3.8-flash"));

    const MultimodalConfig speechOnly = c::dashScopeNative(false);
    EXPECT_EQ(sessionPreparation::processingModeLine(Mode::nativeASR, speechOnly),
              QStringLiteral("[App] transcription_processing_mode=nativeASR "
                             "speech_model=qwen-audio-3.0-asr-flash language_model=none"));
    EXPECT_EQ(sessionPreparation::languageModelId(speechOnly), QStringLiteral("none"));
}

TEST(SessionPreparation, PromptIsBuiltOnlyForTheModesThatSendOneAndTheLinesComeInOrder)
{
    ScopedLanguage language(AppLanguage::en);
    const MultimodalConfig config = dictationConfigs::gemini();
    // Records the level of each call, so an empty list proves that the builder was not run at all.
    std::vector<ContextLevel> builtAt;
    const sessionPreparation::EnhancementPromptBuilder build = [&builtAt](ContextLevel level) {
        builtAt.push_back(level);
        return QStringLiteral("Keep the speaker's words.");
    };

    QStringList lines;
    const auto log = [&lines](const QString &line) { lines.append(line); };
    // 50 s is past the 45 s bound, so the level is longTerm. It is returned and logged even though
    // this mode builds no prompt.
    const sessionPreparation::PreparedPrompt plain =
        sessionPreparation::prepareEnhancementPrompt(Mode::plainMultimodal, 50.0, config, build, log);
    EXPECT_TRUE(builtAt.empty());
    EXPECT_TRUE(plain.prompt.isEmpty());
    EXPECT_EQ(int(plain.contextLevel), int(ContextLevel::longTerm));
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("[App] Recording duration: 50.0s → context level: Long-term profile"),
                         QStringLiteral("[App] AI enhancement skipped: mode=plainMultimodal"),
                         QStringLiteral("[App] transcription_processing_mode=plainMultimodal "
                                        "speech_model=gemini-2.5-flash language_model=gemini-2.5-flash"),
                     }));

    lines.clear();
    // 20 s lies between 15 and 45, so the builder must be called once, with shortTerm. Its text of
    // 25 characters gives the count in the second line.
    const sessionPreparation::PreparedPrompt prompted =
        sessionPreparation::prepareEnhancementPrompt(Mode::promptedMultimodal, 20.0, config, build, log);
    EXPECT_EQ(prompted.prompt, QStringLiteral("Keep the speaker's words."));
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_EQ(builtAt.size(), 1u);
    EXPECT_EQ(int(builtAt.front()), int(ContextLevel::shortTerm));
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("[App] Recording duration: 20.0s → context level: Recent dictations"),
                         QStringLiteral("[App] enhancement_prompt=prepared chars=25"),
                         QStringLiteral("[App] transcription_processing_mode=promptedMultimodal "
                                        "speech_model=gemini-2.5-flash language_model=gemini-2.5-flash"),
                     }));
}

} // namespace
