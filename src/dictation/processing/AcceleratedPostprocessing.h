#pragma once

#include "postprocess/PostprocessDecision.h"
#include "postprocess/ReplyAssistantIntent.h"
#include "postprocess/VoiceCommandPostProcessor.h"
#include "postprocess/VoiceCommandSettings.h"
#include "segmentation/ScheduledPostprocessRequest.h"
#include "transports/RequestContext.h"
#include "transports/TextDeltaStream.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace talvenor {

class FinalEnhancementGate;

// What the text of a segmented session becomes before delivery.
struct AcceleratedPostprocessResult {
    QString enhanced;              // the enhanced text, or the input when there was none
    bool enhancementApplied = false;
    bool enhancementFailed = false;
    std::optional<ReplyAssistantIntent> reply = std::nullopt; // a reply command, for the reply assistant
    PostprocessDecision decision = {};                       // what to deliver

    friend bool operator==(const AcceleratedPostprocessResult &, const AcceleratedPostprocessResult &) = default;
};

// Post-processing of a text assembled from speech segments: a translate or explain command is
// carried out, a reply command is handed back, any other text is enhanced once through the
// session's gate. Every language-model request shares the segments' scheduler, is retried on rate
// limits and bounded by "postTimeout". Never fails: a failed command appends a notice to the text,
// a failed enhancement delivers the text as it is. Main thread.
class AcceleratedPostprocessing {
public:
    // One attempt of each request kind; the context carries the attempt's time-out.
    using CommandAttempt = std::function<QCoro::Task<VoiceCommandPostProcessor::Outcome>(
        VoiceCommandAction action, QString text, QString translationTarget, RequestContext context)>;
    using EnhancementAttempt =
        std::function<QCoro::Task<TextResult>(QString text, QString systemPrompt, RequestContext context)>;

    struct Dependencies {
        PostprocessScheduling scheduling;
        CommandAttempt command;
        EnhancementAttempt enhancement;
        std::function<void()> attemptStarted; // every attempt of either kind, for the wait stage
    };

    struct Input {
        QString text;
        QString systemPrompt = {};
        bool enhance = false; // the session's mode asks for a separate enhancement
        std::optional<VoiceCommandMatch> command = std::nullopt;
        QString translationTarget = {};
    };

    explicit AcceleratedPostprocessing(Dependencies dependencies);

    QCoro::Task<AcceleratedPostprocessResult> run(Input input, FinalEnhancementGate &gate,
                                                  std::shared_ptr<CancellationFlag> cancellation) const;

    static AcceleratedPostprocessResult plainResult(const QString &text);

private:
    QCoro::Task<AcceleratedPostprocessResult> runCommand(Input input, std::shared_ptr<CancellationFlag> cancellation) const;
    QCoro::Task<AcceleratedPostprocessResult> runEnhancement(Input input, FinalEnhancementGate &gate,
                                                             std::shared_ptr<CancellationFlag> cancellation) const;

    Dependencies m_dependencies;
};

} // namespace talvenor
