/*
 * Turns the state of a processed session into the values history keeps. The retry fields are
 * worked out first and the full draft is then filled from them, so a first attempt and a retry
 * name the models and split the texts by the same rules. Both functions only read the state, so
 * its final text and flags must be settled before the call.
 */
#include "dictation/processing/SessionHistoryRecord.h"

#include "dictation/processing/SessionPreparation.h"
#include "dictation/processing/SessionProcessingState.h"

namespace talvenor::sessionHistory {

RecordingRetryFields retryFields(const SessionProcessingState &state)
{
    // The inline fallback sets historyMode to plainMultimodal while mode stays prompted, so such a
    // session is filed under "asr:" and keeps its transcript as the original text.
    const bool isPromptedMultimodal = state.historyMode == RecordingProcessingMode::promptedMultimodal;
    RecordingRetryFields fields;
    fields.originalText = isPromptedMultimodal ? state.finalText : state.transcript;
    if (!isPromptedMultimodal && state.finalText != state.transcript)
        fields.enhancedText = state.finalText;
    fields.sttModelName = (isPromptedMultimodal ? QStringLiteral("omni:") : QStringLiteral("asr:"))
        + state.configuration.effectiveSpeechModelId();
    // A failed enhancement leaves enhancementApplied false, and no language model is then named
    // although one was asked.
    if (state.historyMode == RecordingProcessingMode::nativeASRWithLanguageEnhancement && state.configuration.language
        && state.enhancementApplied)
        fields.llmModelName = QStringLiteral("llm:") + state.configuration.language->effectiveModelId();
    fields.contextLevel = contextLevel::rawValue(sessionPreparation::contextLevelForDuration(state.session.duration));
    fields.systemPrompt = state.prompt;
    fields.processingMode = kRecordingProcessingModeTable.text(state.historyMode);
    return fields;
}

RecordingDraft draft(const SessionProcessingState &state)
{
    RecordingRetryFields fields = retryFields(state);
    RecordingDraft draft;
    draft.takeID = state.session.id;
    draft.originalText = std::move(fields.originalText);
    draft.enhancedText = std::move(fields.enhancedText);
    draft.samples = state.session.audio.samples();
    draft.durationSeconds = state.session.duration;
    if (state.sourceContext)
        draft.sourceApp = state.sourceContext->appName;
    draft.sttModelName = std::move(fields.sttModelName);
    draft.llmModelName = std::move(fields.llmModelName);
    draft.contextLevel = fields.contextLevel;
    draft.systemPrompt = std::move(fields.systemPrompt);
    draft.processingMode = std::move(fields.processingMode);
    return draft;
}

} // namespace talvenor::sessionHistory
