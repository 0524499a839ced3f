/*
 * Settles what a dictation's enhancement starts from: a context level taken from its length, and a
 * system prompt where the mode sends one. `prepareEnhancementPrompt` ties the functions together,
 * picking the level first because both the first log line and the prompt builder need it. The
 * other functions compute their result from their arguments alone, so they can be called in any
 * order.
 */
#include "dictation/processing/SessionPreparation.h"

#include "core/Graphemes.h"

namespace talvenor::sessionPreparation {

ContextLevel contextLevelForDuration(double durationSeconds)
{
    // Comparisons with NaN are false, so a duration that is not a number falls through.
    if (durationSeconds >= 45.0)
        return ContextLevel::longTerm;
    // Both bounds are inclusive and tested from the top: 45.0 is long-term, 44.9 fails the first
    // test and is short-term, 14.9 is realtime.
    if (durationSeconds >= 15.0)
        return ContextLevel::shortTerm;
    return ContextLevel::realtime;
}

QString durationLine(double durationSeconds, ContextLevel level)
{
    // The logged length is rounded but the level was chosen from the exact one, so 44.96 s reads
    // as "45.0s" beside the short-term level.
    return QStringLiteral("[App] Recording duration: ") + QString::asprintf("%.1f", durationSeconds) +
           QStringLiteral("s → context level: ") + contextLevel::label(level);
}

bool modeUsesEnhancementPrompt(RecordingProcessingMode mode)
{
    return mode == RecordingProcessingMode::nativeASRWithLanguageEnhancement ||
           mode == RecordingProcessingMode::promptedMultimodal;
}

QString promptLine(RecordingProcessingMode mode, const QString &prompt)
{
    if (!modeUsesEnhancementPrompt(mode))
        return QStringLiteral("[App] AI enhancement skipped: mode=") + kRecordingProcessingModeTable.text(mode);
    // The prompt's text stays out of the log; its length alone is written.
    return QStringLiteral("[App] enhancement_prompt=prepared chars=") +
           QString::number(graphemes::count(prompt));
}

QString languageModelId(const MultimodalConfig &configuration)
{
    return configuration.language ? configuration.language->effectiveModelId() : QStringLiteral("none");
}

QString processingModeLine(RecordingProcessingMode mode, const MultimodalConfig &configuration)
{
    return QStringLiteral("[App] transcription_processing_mode=") + kRecordingProcessingModeTable.text(mode) +
           QStringLiteral(" speech_model=") + configuration.speechRecognition.effectiveModelId() +
           QStringLiteral(" language_model=") + languageModelId(configuration);
}

PreparedPrompt prepareEnhancementPrompt(RecordingProcessingMode mode, double durationSeconds,
                                        const MultimodalConfig &configuration,
                                        const EnhancementPromptBuilder &buildPrompt,
                                        const std::function<void(const QString &)> &log)
{
    PreparedPrompt prepared;
    prepared.contextLevel = contextLevelForDuration(durationSeconds);
    log(durationLine(durationSeconds, prepared.contextLevel));
    // For the other modes the builder isn't called at all, and the prompt stays empty.
    if (modeUsesEnhancementPrompt(mode))
        prepared.prompt = buildPrompt(prepared.contextLevel);
    log(promptLine(mode, prepared.prompt));
    log(processingModeLine(mode, configuration));
    return prepared;
}

} // namespace talvenor::sessionPreparation
