#pragma once

#include "providers/MultimodalConfig.h"
#include "providers/VoiceCommandProcessingMode.h"
#include "transports/RequestContext.h"
#include "transports/TextDeltaStream.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace talvenor {

class MultimodalService;

// Rewrites a finished transcript with the configured language model: one text completion on
// the route of the language request configuration, with one automatic step down from quality to
// speed when the backend or the model refuses the quality mode, and the model's framing removed
// from the answer. Keeps no state between calls; main thread (the thread of the client).
class TranscriptionEnhancementProcessor {
public:
    static constexpr auto kOperation = "postprocess";
    static constexpr auto kRoleKey = "prompt.role";
    static constexpr auto kPostprocessRoleKey = "prompt.postprocess_role";

    // `service` must outlive every enhancement.
    explicit TranscriptionEnhancementProcessor(MultimodalService &service);

    // The enhanced text; `text` itself, untouched, when it is blank (no request is made) or the
    // model's answer is empty once cleaned. Errors: serviceDisabled on the disabled route,
    // textCompletionUnsupported without a language model for text, otherwise the client's error
    // as it came (a rate limit is left to the caller, which owns its retries).
    QCoro::Task<TextResult> enhance(QString text, QString systemPrompt, MultimodalConfig config,
                                    VoiceCommandProcessingMode mode, RequestContext context = {});

    // `systemPrompt` with the generic role text replaced by the post-processing role; when it
    // holds no role text, the post-processing role, an empty line, and the prompt.
    static QString systemPromptWithRole(const QString &systemPrompt);
    // The answer between "<transcription>" and the last "</transcription>" (either tag may be
    // missing), trimmed; `input` when that leaves nothing.
    static QString cleanedReply(const QString &reply, const QString &input);

private:
    MultimodalService &m_service;
};

} // namespace talvenor
