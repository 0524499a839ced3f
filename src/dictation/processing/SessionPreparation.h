#pragma once

#include "postprocess/RecordingProcessingMode.h"
#include "providers/ContextLevel.h"
#include "providers/MultimodalConfig.h"

#include <QString>

#include <functional>

namespace talvenor::sessionPreparation {

// How much remembered context a dictation's enhancement gets, by its length alone: 45 s or
// more the long-term profile, 15 s or more the recent dictations, else the current screen
// (a length that is not a number counts as short). Never `none`.
ContextLevel contextLevelForDuration(double durationSeconds);

// "[App] Recording duration: 12.3s → context level: " and the level's localised name.
QString durationLine(double durationSeconds, ContextLevel level);
// The enhancement prompt's line: skipped for the modes that send none (`prompt` is then
// ignored), else its length in user-perceived characters.
QString promptLine(RecordingProcessingMode mode, const QString &prompt);
// "[App] transcription_processing_mode=… speech_model=… language_model=…" with the roles'
// effective model ids, "none" without a language role.
QString processingModeLine(RecordingProcessingMode mode, const MultimodalConfig &configuration);
// The language role's effective model id, or "none" without a language role.
QString languageModelId(const MultimodalConfig &configuration);
// Whether `mode` sends an enhancement prompt (inline or to the language model afterwards).
bool modeUsesEnhancementPrompt(RecordingProcessingMode mode);

// The enhancement system prompt of a session at a context level (the context memory's builder).
using EnhancementPromptBuilder = std::function<QString(ContextLevel level)>;

struct PreparedPrompt {
    ContextLevel contextLevel = ContextLevel::realtime;
    QString prompt; // empty for the modes that send none
};

// The prompt step of processing: the context level by the session's length, the prompt built
// only for the modes that send one, and the three lines that say so, in order (the duration,
// the prompt, the mode with its models).
PreparedPrompt prepareEnhancementPrompt(RecordingProcessingMode mode, double durationSeconds,
                                        const MultimodalConfig &configuration,
                                        const EnhancementPromptBuilder &buildPrompt,
                                        const std::function<void(const QString &)> &log);

} // namespace talvenor::sessionPreparation
