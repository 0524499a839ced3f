/*
 * Sends the evidence of one conversation to a model and turns the response into a draft or a typed
 * error. draftReply chooses by the kind of evidence first and by the transcription route second,
 * then hands over to one request coroutine. The managed coroutines build a JSON body and meet in
 * sendManaged and readManagedAnswer. The direct picture coroutines build the provider's own body
 * and meet in readDirectAnswer, while the direct text one leaves the transport to completeText.
 * Contexts, requests and configurations are passed by value, so each coroutine owns them while it
 * is suspended.
 */
#include "postprocess/ReplyAssistantService.h"

#include "core/Graphemes.h"
#include "core/LanguageManager.h"
#include "postprocess/LanguageRequestConfig.h"
#include "postprocess/ReplyDraftingRules.h"
#include "postprocess/ReplyPrompts.h"
#include "providers/ProviderRequestOptions.h"
#include "transports/DirectProviderRules.h"
#include "transports/GeminiRequests.h"
#include "transports/MultimodalService.h"
#include "transports/OpenAICompatibleRequests.h"

#include <nlohmann/json.hpp>

namespace talvenor {

namespace {

using Extraction = directProvider::Extraction;

// nlohmann::json holds its strings as UTF-8 in std::string, which is what toStdString produces.
std::string utf8Text(const QString &text)
{
    return text.toStdString();
}

QByteArray compactJson(const nlohmann::json &value)
{
    // An indent of -1 keeps the output on one line. The replace handler writes U+FFFD for invalid
    // UTF-8, where the default handler would throw out of the request.
    return QByteArray::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

nlohmann::json conversationContext(const ReplyRequest &request)
{
    // Starting from object() makes the result {} when both fields are absent; a
    // default-constructed value would be written as null.
    nlohmann::json context = nlohmann::json::object();
    if (request.appName)
        context["appName"] = utf8Text(*request.appName);
    if (request.bundleIdentifier)
        context["bundleIdentifier"] = utf8Text(*request.bundleIdentifier);
    return context;
}

// Cuts by whole user-perceived characters, so an emoji is not split. Nothing is trimmed here,
// unlike in replyPrompt, so leading spaces count towards the limit.
std::string spokenInstruction(const ReplyRequest &request)
{
    return utf8Text(graphemes::prefix(request.instruction, replyPrompts::kInstructionCharacterLimit));
}

nlohmann::json parsedBody(const QByteArray &body)
{
    // The last argument turns exceptions off: a malformed or empty body comes back as a discarded
    // value, which the callers test with is_discarded() or is_object().
    return nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
}

// The parser's own text would quote the body, which may echo anything the request carried.
CloudRequestError notJson()
{
    return CloudRequestError(JsonCodingError{QStringLiteral("the answer is not JSON")});
}

// A variant of two alternatives does not convert to the wider result variant by itself, so the
// held one is taken out and wrapped again.
ReplyDraftResult draftOf(const std::variant<QString, ReplyAssistantError> &accepted)
{
    if (const auto *draft = std::get_if<QString>(&accepted))
        return *draft;
    return std::get<ReplyAssistantError>(accepted);
}

// A direct provider's answer: an unsuccessful status is an HTTP error whose message is the
// body's text, redacted and cut; a success must be JSON that `extract` finds the answer text in.
ReplyDraftResult readDirectAnswer(const HttpResponse &response, const QStringList &secrets, const Extraction &extract)
{
    // The status is looked at before any parsing, so an error page that is not JSON still gives an
    // HTTP error with its status code.
    if (!response.isSuccess()) {
        const QString message = directProvider::errorMessage(directProvider::strictUtf8(response.body), secrets);
        return CloudRequestError(MultimodalServiceError::httpError(response.statusCode, message));
    }
    const nlohmann::json object = parsedBody(response.body);
    if (object.is_discarded())
        return notJson();
    // Stays absent when the JSON is not an object or `extract` finds nothing, and acceptAnswer
    // makes invalidResponse of that. So the body [1] ends as invalidResponse, while a body cut off
    // in the middle ends as notJson.
    std::optional<QString> answer;
    if (object.is_object()) {
        // The pieces are joined with nothing between them because the reply object may be spread
        // over several: {"reply":"Hel and lo"} become {"reply":"Hello"}. A separator would end up
        // inside the draft.
        if (const std::optional<QStringList> texts = extract(object))
            answer = texts->join(QString());
    }
    return draftOf(replyDrafting::acceptAnswer(answer));
}

// Base64 is pure ASCII, so reading it as Latin-1 loses nothing.
QString base64Png(const QByteArray &png)
{
    return QString::fromLatin1(png.toBase64());
}

} // namespace

ReplyAssistantService::ReplyAssistantService(MultimodalService &service)
    : m_service(service)
{
}

QByteArray ReplyAssistantService::managedTextBody(const ReplyAccessibilityContext &context, const ReplyRequest &request)
{
    // The order written here is not the order sent: nlohmann::json sorts its keys, so
    // accessibilityContext comes first and processingMode last.
    const nlohmann::json body = {{"processingMode", utf8Text(voiceCommandProcessing::rawValue(request.mode))},
                                 {"instruction", spokenInstruction(request)},
                                 {"conversationContext", conversationContext(request)},
                                 {"accessibilityContext", context.toJson()}};
    return compactJson(body);
}

QByteArray ReplyAssistantService::managedVisionBody(const QByteArray &png, const ReplyRequest &request)
{
    // The picture is sent as bare base64 with its type in a member of its own, not as the data URL
    // that the OpenAI-compatible route uses.
    const nlohmann::json body = {{"imageBase64", png.toBase64().toStdString()},
                                 {"mimeType", "image/png"},
                                 {"processingMode", utf8Text(voiceCommandProcessing::rawValue(request.mode))},
                                 {"instruction", spokenInstruction(request)},
                                 {"conversationContext", conversationContext(request)}};
    return compactJson(body);
}

ReplyDraftResult ReplyAssistantService::readManagedAnswer(const HttpResponse &response, VoiceCommandProcessingMode mode,
                                                          const QStringList &secrets)
{
    // Parsed before the status check because the error branch reads fields from the body too. A
    // body that does not parse matters only on success; on an error the defaults below stand.
    const nlohmann::json parsed = parsedBody(response.body);
    if (!response.isSuccess()) {
        // Code and message start as defaults and are replaced independently. A 503 with an HTML
        // body gives HTTP_503 and the default text; a 503 with only a string "error" changes the
        // code and keeps the default text.
        QString code = QStringLiteral("HTTP_") + QString::number(response.statusCode);
        QString message = localizedString("managed.error.request_failed");
        if (parsed.is_object()) {
            if (const auto error = parsed.find("error"); error != parsed.end() && error->is_string())
                code = QString::fromStdString(error->get<std::string>());
            // Text from the server passes through errorMessage with the secrets, as a direct
            // provider's error body does.
            if (const auto text = parsed.find("message"); text != parsed.end() && text->is_string())
                message = directProvider::errorMessage(QString::fromStdString(text->get<std::string>()), secrets);
        }
        return CloudRequestError(ManagedBFFError::server(code, message));
    }
    if (parsed.is_discarded())
        return notJson();
    // Checked before the reply is read, so an answer refused for its mode never yields a draft,
    // however good its text. The conversion only suits the parameter type; the keys were already
    // sorted when the body was parsed.
    if (auto refusal = voiceCommandProcessing::verifyManagedResponse(nlohmann::ordered_json(parsed), mode))
        return CloudRequestError(*refusal);
    if (parsed.is_object()) {
        if (const auto reply = parsed.find("reply"); reply != parsed.end() && reply->is_string()) {
            // Here "reply" is already the message itself, so it goes straight to acceptedDraft;
            // acceptAnswer would look for a JSON object inside it. Trimming comes first because
            // the length limit applies to the trimmed text and a reply of spaces alone must count
            // as empty.
            if (auto draft = replyDrafting::acceptedDraft(QString::fromStdString(reply->get<std::string>()).trimmed()))
                return *draft;
        }
    }
    // Reached by valid JSON without a usable reply: not an object, "reply" missing or not a
    // string, blank, or over the limit.
    return ReplyAssistantError::invalidResponse;
}

// Each refusal in this method returns before a request is started. The error tells which kind of
// evidence could not be used.
QCoro::Task<ReplyDraftResult> ReplyAssistantService::draftReply(ReplyDraftContext context, ReplyRequest request,
                                                                 MultimodalConfig config, RequestContext requestContext)
{
    if (auto *accessibility = std::get_if<ReplyAccessibilityContext>(&context)) {
        // Applies to the managed route as well. There is no switch to a picture here: a caller
        // that wants one has to call again with a ReplyScreenshot.
        if (!config.supportsLanguageProcessing() || !accessibility->isUsable())
            co_return ReplyAssistantError::accessibilityContextUnavailable;
        // Every awaited call is a named task: GCC 12 destroys the temporaries of a co_await
        // expression twice.
        QCoro::Task<ReplyDraftResult> drafting =
            config.transcriptionRoute == TranscriptionRoute::defaultBFF
                ? requestManagedTextReply(std::move(*accessibility), std::move(request), std::move(requestContext))
                : requestProviderTextReply(std::move(*accessibility), std::move(request), std::move(config),
                                           std::move(requestContext));
        co_return co_await std::move(drafting);
    }

    // The variant has two alternatives, so past the branch above it holds the screenshot. Its
    // bytes are moved out rather than copied.
    QByteArray png = std::get<ReplyScreenshot>(std::move(context)).png;
    // Asked of the configuration as given, before the vision role is moved into the speech slot.
    if (!config.supportsVisionInput())
        co_return ReplyAssistantError::visionNotConfigured;
    // Leaves before the key check below, so the managed route does not depend on a provider key.
    if (config.transcriptionRoute == TranscriptionRoute::defaultBFF) {
        QCoro::Task<ReplyDraftResult> managed =
            requestManagedVisionReply(std::move(png), std::move(request), std::move(requestContext));
        co_return co_await std::move(managed);
    }
    MultimodalConfig visionConfig = replyDrafting::visionRequestConfig(config);
    // The key must be read from visionConfig, since `config` has not been switched to the vision
    // role. A key of white space alone counts as none.
    if (visionConfig.apiKeyForRequestRole().trimmed().isEmpty())
        co_return ReplyAssistantError::visionNotConfigured;
    // speechRecognition holds the vision role at this point, so this is the vision provider. Every
    // provider other than Gemini gets the OpenAI-compatible form.
    QCoro::Task<ReplyDraftResult> direct =
        visionConfig.speechRecognition.provider == MultimodalProvider::gemini
            ? requestGeminiVisionReply(std::move(png), std::move(request), std::move(visionConfig),
                                       std::move(requestContext))
            : requestOpenAICompatibleVisionReply(std::move(png), std::move(request), std::move(visionConfig),
                                                 std::move(requestContext));
    co_return co_await std::move(direct);
}

QCoro::Task<ReplyDraftResult> ReplyAssistantService::requestProviderTextReply(ReplyAccessibilityContext context,
                                                                              ReplyRequest request,
                                                                              MultimodalConfig config,
                                                                              RequestContext requestContext)
{
    const QString message = replyPrompts::replyPromptWithContext(request.instruction, request.appName,
                                                                 request.bundleIdentifier, context);
    // The client sends a customProvider text completion to Gemini for a Gemini language role
    // and as a chat completion to every other provider.
    QCoro::Task<TextResult> completing =
        m_service.completeText(message, replyDrafting::replySystemPrompt(), languageRequestConfig(config), request.mode,
                               QStringLiteral("postprocess"), std::move(requestContext));
    const TextResult answer = co_await std::move(completing);
    // A failed request keeps its own error; only text that did arrive is judged by acceptAnswer,
    // whose one failure is invalidResponse.
    if (const auto *error = std::get_if<CloudRequestError>(&answer))
        co_return *error;
    co_return draftOf(replyDrafting::acceptAnswer(std::get<QString>(answer)));
}

QCoro::Task<ReplyDraftResult> ReplyAssistantService::requestManagedTextReply(ReplyAccessibilityContext context,
                                                                             ReplyRequest request,
                                                                             RequestContext requestContext)
{
    // Without a managed configuration the result is the same error draftReply gives for unusable
    // text, so callers cannot tell the two apart.
    if (!m_service.managedConfig())
        co_return ReplyAssistantError::accessibilityContextUnavailable;
    // The body and sendManaged must get the same mode: the timeout follows from it and the answer
    // is checked against it.
    const VoiceCommandProcessingMode mode = request.mode;
    QCoro::Task<ReplyDraftResult> sending =
        sendManaged(kTextRepliesPath, managedTextBody(context, request), mode, std::move(requestContext));
    co_return co_await std::move(sending);
}

QCoro::Task<ReplyDraftResult> ReplyAssistantService::requestManagedVisionReply(QByteArray png, ReplyRequest request,
                                                                               RequestContext requestContext)
{
    // The picture's counterpart of the check in requestManagedTextReply, with the error that
    // belongs to vision.
    if (!m_service.managedConfig())
        co_return ReplyAssistantError::visionNotConfigured;
    const VoiceCommandProcessingMode mode = request.mode;
    QCoro::Task<ReplyDraftResult> sending =
        sendManaged(kVisionRepliesPath, managedVisionBody(png, request), mode, std::move(requestContext));
    co_return co_await std::move(sending);
}

// `path` is kept as a bare pointer, so it has to stay valid for the whole request; the two callers
// pass static constants.
QCoro::Task<ReplyDraftResult> ReplyAssistantService::sendManaged(const char *path, QByteArray body,
                                                                 VoiceCommandProcessingMode mode,
                                                                 RequestContext requestContext)
{
    // Computed in its own statement because requestContext is moved in the call below, and the
    // order in which arguments are evaluated is not fixed.
    const std::chrono::milliseconds timeout = voiceCommandProcessing::requestTimeout(mode, requestContext.timeoutOverride);
    QCoro::Task<std::variant<HttpResponse, CloudRequestError>> fetching =
        m_service.fetchManaged(path, std::move(body), timeout, std::move(requestContext));
    auto fetched = co_await std::move(fetching);
    if (auto *error = std::get_if<CloudRequestError>(&fetched))
        co_return std::move(*error);
    // The managed bodies are built without the provider configuration, so there is no key to list
    // for redaction.
    co_return readManagedAnswer(std::get<HttpResponse>(fetched), mode, {});
}

QCoro::Task<ReplyDraftResult> ReplyAssistantService::requestGeminiVisionReply(QByteArray png, ReplyRequest request,
                                                                              MultimodalConfig visionConfig,
                                                                              RequestContext requestContext)
{
    // Read before the address is built because generateAddress takes it. The same value is listed
    // in `secrets` below, so that error texts can be redacted.
    const QString key = visionConfig.apiKeyForRequestRole();
    const auto url = directProvider::parseAddress(GeminiRequests::generateAddress(
        visionConfig.speechRecognition.endpoint, visionConfig.effectiveSpeechModelId(), key));
    // The error carries only its kind, not the address, which would contain the key.
    if (!url)
        co_return CloudRequestError(MultimodalServiceError::of(MultimodalServiceError::Kind::invalidURL));

    const QString userText = replyPrompts::replyPrompt(request.instruction, request.appName, request.bundleIdentifier);
    // The picture goes before the text that asks about it.
    nlohmann::ordered_json imagePart;
    imagePart["inlineData"] = {{"mimeType", "image/png"}, {"data", utf8Text(base64Png(png))}};
    nlohmann::ordered_json textPart;
    textPart["text"] = utf8Text(userText);
    nlohmann::ordered_json userContent;
    userContent["role"] = "user";
    userContent["parts"] = nlohmann::ordered_json::array({std::move(imagePart), std::move(textPart)});
    nlohmann::ordered_json systemPart;
    systemPart["text"] = utf8Text(replyDrafting::replySystemPrompt());
    nlohmann::ordered_json body;
    // array() makes the one-element list explicit; some compilers read plain braces around a
    // single JSON value as that value itself.
    body["systemInstruction"]["parts"] = nlohmann::ordered_json::array({std::move(systemPart)});
    body["contents"] = nlohmann::ordered_json::array({std::move(userContent)});
    // Changes the body in place, so it has to run before the body is converted and handed to
    // prepare.
    applyProcessingModeOptions(body, visionConfig, request.mode);

    const std::chrono::milliseconds timeout =
        voiceCommandProcessing::requestTimeout(request.mode, requestContext.timeoutOverride);
    const QStringList secrets{key};
    // Converting to nlohmann::json sorts the object keys, but arrays keep their order, so the
    // picture stays ahead of the text. The header list is empty because the key is already in the
    // address.
    auto prepared = directProvider::prepare(*url, nlohmann::json(body), timeout, {}, secrets);
    if (auto *error = std::get_if<CloudRequestError>(&prepared))
        co_return std::move(*error);
    QCoro::Task<std::variant<HttpResponse, CloudRequestError>> fetching =
        m_service.fetchDirect(std::get<HttpExchangeRequest>(std::move(prepared)), std::move(requestContext));
    auto fetched = co_await std::move(fetching);
    if (auto *error = std::get_if<CloudRequestError>(&fetched))
        co_return std::move(*error);
    // The lambda supplies the second argument of candidateTexts, since readDirectAnswer calls its
    // extractor with the object alone.
    co_return readDirectAnswer(std::get<HttpResponse>(fetched), secrets, [](const nlohmann::json &object) {
        return GeminiRequests::candidateTexts(object, true);
    });
}

QCoro::Task<ReplyDraftResult> ReplyAssistantService::requestOpenAICompatibleVisionReply(QByteArray png,
                                                                                        ReplyRequest request,
                                                                                        MultimodalConfig visionConfig,
                                                                                        RequestContext requestContext)
{
    // This address is made from the endpoint alone; the key goes into a header and the model id
    // into the body.
    const auto url = directProvider::parseAddress(OpenAICompatibleRequests::address(visionConfig.speechRecognition.endpoint));
    if (!url)
        co_return CloudRequestError(MultimodalServiceError::of(MultimodalServiceError::Kind::invalidURL));
    const QString key = visionConfig.apiKeyForRequestRole();

    const QString userText = replyPrompts::replyPrompt(request.instruction, request.appName, request.bundleIdentifier);
    nlohmann::ordered_json imagePart;
    imagePart["type"] = "image_url";
    // This form takes a picture as a URL, so the PNG is embedded as a data URL with its type in
    // front of the base64.
    imagePart["image_url"]["url"] = "data:image/png;base64," + utf8Text(base64Png(png));
    nlohmann::ordered_json textPart;
    textPart["type"] = "text";
    textPart["text"] = utf8Text(userText);
    nlohmann::ordered_json systemMessage;
    systemMessage["role"] = "system";
    systemMessage["content"] = utf8Text(replyDrafting::replySystemPrompt());
    nlohmann::ordered_json userMessage;
    userMessage["role"] = "user";
    // The picture goes before the text that asks about it.
    userMessage["content"] = nlohmann::ordered_json::array({std::move(imagePart), std::move(textPart)});
    nlohmann::ordered_json body;
    body["model"] = utf8Text(visionConfig.effectiveSpeechModelId());
    // readDirectAnswer parses the body as one JSON document, which a streamed answer of many
    // events would not be.
    body["stream"] = false;
    body["messages"] = nlohmann::ordered_json::array({std::move(systemMessage), std::move(userMessage)});
    // Both calls edit the body in place, so they follow the fixed members and come before the
    // conversion below.
    providerRequestOptions(body, visionConfig);
    applyProcessingModeOptions(body, visionConfig, request.mode);

    // Taken before requestContext is moved into fetchDirect.
    const std::chrono::milliseconds timeout =
        voiceCommandProcessing::requestTimeout(request.mode, requestContext.timeoutOverride);
    const QStringList secrets{key};
    // The key is sent as a bearer token and also listed in `secrets`, because a provider's error
    // body may repeat it.
    auto prepared = directProvider::prepare(*url, nlohmann::json(body), timeout,
                                            {{QByteArrayLiteral("Authorization"), "Bearer " + key.toUtf8()}}, secrets);
    if (auto *error = std::get_if<CloudRequestError>(&prepared))
        co_return std::move(*error);
    QCoro::Task<std::variant<HttpResponse, CloudRequestError>> fetching =
        m_service.fetchDirect(std::get<HttpExchangeRequest>(std::move(prepared)), std::move(requestContext));
    auto fetched = co_await std::move(fetching);
    if (auto *error = std::get_if<CloudRequestError>(&fetched))
        co_return std::move(*error);
    // messageContent takes just the object, so it serves as the extractor without a lambda.
    co_return readDirectAnswer(std::get<HttpResponse>(fetched), secrets, &OpenAICompatibleRequests::messageContent);
}

} // namespace talvenor
