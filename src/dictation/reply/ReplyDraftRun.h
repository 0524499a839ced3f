#pragma once

#include "postprocess/ReplyAccessibilityContextReader.h"
#include "postprocess/ReplyAssistantService.h"
#include "postprocess/ReplyWindowCaptureService.h"
#include "providers/MultimodalConfig.h"
#include "session/ActiveReplyContext.h"
#include "transports/RequestContext.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace talvenor {

// How one reply draft ended: the draft, or the message the panel shows instead.
struct ReplyDraftOutcome {
    std::optional<QString> draft;
    std::optional<QString> failureMessage;
    // The picture could not be taken for want of the screen permission: a retry should open
    // its settings instead of drafting again.
    bool screenPermissionDenied = false;
    // "accessibility" or "image": what the draft was written from; empty when it failed first.
    QString contextSource;
    // The unqualified name of the failure's type, for the log line the caller writes once it
    // knows the run still matters; empty for a draft.
    QString errorClass;
};

// One draft of a reply for the conversation of the captured target: it reads the conversation
// from the accessible tree when the configuration has a language model and the text is usable,
// else takes a picture of the window when it has vision, and requests the draft from that.
// Main thread; the collaborators outlive every run.
class ReplyDraftRun {
public:
    using DraftRequest = std::function<QCoro::Task<ReplyDraftResult>(ReplyDraftContext, ReplyRequest, MultimodalConfig,
                                                                      RequestContext)>;
    struct Dependencies {
        const ReplyAccessibilityContextReader &reader;
        const ReplyWindowCaptureService &capture;
        DraftRequest draft;
        std::function<double()> uptimeSeconds;
        std::function<void(const QString &)> log;
    };

    explicit ReplyDraftRun(Dependencies dependencies);

    QCoro::Task<ReplyDraftOutcome> run(ActiveReplyContext context, MultimodalConfig configuration,
                                       RequestContext requestContext) const;

    // What is sent of the target's application: trimmed, cut, absent when empty.
    static ReplyRequest request(const ActiveReplyContext &context);

private:
    static ReplyDraftOutcome failed(const QString &errorClass, const QString &message);

    Dependencies m_dependencies;
};

} // namespace talvenor
