#pragma once

#include "net/HttpExchange.h"
#include "postprocess/ReplyAccessibilityContext.h"
#include "postprocess/ReplyAssistantError.h"
#include "providers/MultimodalConfig.h"
#include "providers/VoiceCommandProcessingMode.h"
#include "transports/CloudRequestError.h"
#include "transports/RequestContext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>
#include <variant>

namespace talvenor {

class MultimodalService;

// A PNG of the target window: the evidence of the image route.
struct ReplyScreenshot {
    QByteArray png;
};

// The conversation evidence of one request: its accessibility text, or a picture of its window.
using ReplyDraftContext = std::variant<ReplyAccessibilityContext, ReplyScreenshot>;

// What the user asked for and where.
struct ReplyRequest {
    QString instruction = {}; // the spoken requirement, possibly empty
    std::optional<QString> appName = std::nullopt;          // trimmed, absent when empty
    std::optional<QString> bundleIdentifier = std::nullopt; // trimmed, absent when empty
    VoiceCommandProcessingMode mode = VoiceCommandProcessingMode::speed;
};

// The draft, or why there is none: a reply error of this area, or the cloud request's own error.
using ReplyDraftResult = std::variant<QString, ReplyAssistantError, CloudRequestError>;

// Drafts one message for the conversation on screen. The route follows the configuration: the
// managed backend drafts from the accessibility text or the picture itself; with the user's own
// provider the text goes to the language model as a text completion and the picture to the vision
// model (Gemini's or the OpenAI-compatible form). Exactly one request is sent, never retried,
// and its answer is accepted only as one non-empty message of at most 2000 UTF-16 code units.
// Error texts carry no key: the Gemini key travels in the address, and every error body is
// redacted and cut to 300 characters before it becomes a message. Main thread (the client's);
// the service keeps no state between requests.
class ReplyAssistantService {
public:
    static constexpr auto kTextRepliesPath = "/v1/text/replies";
    static constexpr auto kVisionRepliesPath = "/v1/vision/replies";

    // `service` must outlive the requests.
    explicit ReplyAssistantService(MultimodalService &service);

    QCoro::Task<ReplyDraftResult> draftReply(ReplyDraftContext context, ReplyRequest request, MultimodalConfig config,
                                             RequestContext requestContext = {});

    QCoro::Task<ReplyDraftResult> requestManagedTextReply(ReplyAccessibilityContext context, ReplyRequest request,
                                                          RequestContext requestContext = {});
    QCoro::Task<ReplyDraftResult> requestManagedVisionReply(QByteArray png, ReplyRequest request,
                                                            RequestContext requestContext = {});
    // `visionConfig` is a vision request configuration (replyDrafting::visionRequestConfig).
    QCoro::Task<ReplyDraftResult> requestGeminiVisionReply(QByteArray png, ReplyRequest request,
                                                           MultimodalConfig visionConfig,
                                                           RequestContext requestContext = {});
    QCoro::Task<ReplyDraftResult> requestOpenAICompatibleVisionReply(QByteArray png, ReplyRequest request,
                                                                     MultimodalConfig visionConfig,
                                                                     RequestContext requestContext = {});

    // The managed bodies, keys sorted, compact; the instruction cut to its first 2000 characters
    // but otherwise as spoken.
    static QByteArray managedTextBody(const ReplyAccessibilityContext &context, const ReplyRequest &request);
    static QByteArray managedVisionBody(const QByteArray &png, const ReplyRequest &request);

    // A managed answer: an unsuccessful status gives the server error with the body's code (or
    // "HTTP_" and the status) and message (or the default text); a success must be JSON, say
    // "quality" when that was asked for, and hold a usable "reply".
    static ReplyDraftResult readManagedAnswer(const HttpResponse &response, VoiceCommandProcessingMode mode,
                                              const QStringList &secrets);

private:
    QCoro::Task<ReplyDraftResult> requestProviderTextReply(ReplyAccessibilityContext context, ReplyRequest request,
                                                           MultimodalConfig config, RequestContext requestContext);
    QCoro::Task<ReplyDraftResult> sendManaged(const char *path, QByteArray body, VoiceCommandProcessingMode mode,
                                              RequestContext requestContext);

    MultimodalService &m_service;
};

} // namespace talvenor
