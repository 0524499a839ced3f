/*
 * Checks that the text keys post-processing uses resolve in each interface language, and that the
 * role text in a system prompt is swapped for the post-processing one. Lookups depend on the
 * current language, which each test sets through a scoped guard.
 */
#include "postprocess/RecordingProcessingMode.h"
#include "postprocess/TranscriptionEnhancementProcessor.h"
#include "postprocess/VoiceCommandPostProcessorError.h"
#include "providers/LocalizationFixture.h"

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// Every text post-processing shows or sends exists in both interface languages.
TEST(PostprocessLocalizedTextsTest, EveryKeyHasATextInBothLanguages)
{
    QStringList keys{QLatin1String(TranscriptionEnhancementProcessor::kRoleKey),
                     QLatin1String(TranscriptionEnhancementProcessor::kPostprocessRoleKey),
                     QStringLiteral("lab.trigger_error_empty"), QStringLiteral("lab.trigger_error_duplicate")};
    // Walking the tables keeps a newly added error or mode covered without a change here.
    for (const VoiceCommandPostProcessorError error : kVoiceCommandPostProcessorErrorMessageKeys.allCases())
        keys.append(kVoiceCommandPostProcessorErrorMessageKeys.text(error));
    for (const RecordingProcessingMode mode : kRecordingProcessingModeTable.allCases())
        keys.append(historyProcessingModeKey(mode));

    ScopedLanguage language(AppLanguage::en);
    for (const AppLanguage each : appLanguage::kAllCases) {
        language.set(each);
        // A lookup that finds no text is taken to return the key itself, so a result that differs
        // from the key means the text exists.
        for (const QString &key : keys)
            EXPECT_NE(localizedString(key), key) << appLanguage::rawValue(each).toStdString() << " " << key.toStdString();
    }
}

TEST(PostprocessLocalizedTextsTest, TheRoleOfTheTablesIsReplacedByThePostprocessRole)
{
    ScopedLanguage language(AppLanguage::zhHans);
    const QString role = localizedString(QLatin1String(TranscriptionEnhancementProcessor::kRoleKey));
    const QString postprocessRole = localizedString(QLatin1String(TranscriptionEnhancementProcessor::kPostprocessRoleKey));
    // Only the leading role is replaced; the rest of the prompt, from the blank line on, must come
    // through unchanged.
    EXPECT_EQ(TranscriptionEnhancementProcessor::systemPromptWithRole(role + QStringLiteral("\n\n风格：简洁")),
              postprocessRole + QStringLiteral("\n\n风格：简洁"));
    EXPECT_EQ(voiceCommandError::description(VoiceCommandError(VoiceCommandPostProcessorError::completionFailed)),
              localizedString(QStringLiteral("postprocess.error.failed")));
}

} // namespace
