/*
 * Builds chat-completion requests for transcription and text completion, sends them, and pulls the
 * text out of the JSON that comes back. One-shot calls go through address check, body, prepare and
 * sendOneShot, and return failures as values. A streamed transcription runs as a coroutine that
 * feeds a channel: it makes one attempt and, if that failed on the network before any text
 * arrived, waits and makes a second. Whatever the outcome, the run ends by finishing or failing
 * the channel.
 */
#include "transports/OpenAICompatibleRequests.h"

#include "core/LanguageManager.h"
#include "platform/Clock.h"
#include "providers/ProviderRequestOptions.h"
#include "transports/HttpLineStream.h"
#include "transports/NetworkFailureText.h"


namespace talvenor {

namespace {

std::string jsonText(const QString &text)
{
    return text.toStdString();
}

} // namespace

OpenAICompatibleRequests::OpenAICompatibleRequests(CloudTransportEnvironment environment)
    : m_environment(std::move(environment))
{
}

std::optional<QStringList> OpenAICompatibleRequests::deltaContent(const nlohmann::json &object)
{
    // Calling find on a JSON value that is not an object yields end(), so an unexpected top-level
    // value also ends in nullopt. The checks must keep their order: front() may only be called
    // once the array is known not to be empty. An event with "choices": [] is thus passed over
    // without an error.
    const auto choices = object.find("choices");
    if (choices == object.end() || !choices->is_array() || choices->empty() || !choices->front().is_object())
        return std::nullopt;
    const auto delta = choices->front().find("delta");
    if (delta == choices->front().end() || !delta->is_object())
        return std::nullopt;
    const auto content = delta->find("content");
    // The type check comes before get<std::string>(), which throws on a null or a number. An empty
    // string does pass, and comes back as a list holding one empty string, not as nullopt.
    if (content == delta->end() || !content->is_string())
        return std::nullopt;
    return QStringList{QString::fromStdString(content->get<std::string>())};
}

// Follows the same steps as deltaContent, but reads "message" where a streamed event has "delta".
// Only the first choice is looked at.
std::optional<QStringList> OpenAICompatibleRequests::messageContent(const nlohmann::json &object)
{
    const auto choices = object.find("choices");
    if (choices == object.end() || !choices->is_array() || choices->empty() || !choices->front().is_object())
        return std::nullopt;
    const auto message = choices->front().find("message");
    if (message == choices->front().end() || !message->is_object())
        return std::nullopt;
    const auto content = message->find("content");
    if (content == message->end() || !content->is_string())
        return std::nullopt;
    return QStringList{QString::fromStdString(content->get<std::string>())};
}

// An endpoint ending in "/v1/" gives "/v1/chat/completions", with no doubled slash.
QString OpenAICompatibleRequests::address(const QString &endpoint)
{
    return directProvider::trimSlashes(endpoint) + QStringLiteral("/chat/completions");
}

// Serves both the streamed and the one-shot transcription; `stream` sets the flag in the body and
// decides whether usage is asked for. The format is fixed to "wav", so base64Audio must hold a WAV
// clip.
nlohmann::json OpenAICompatibleRequests::transcriptionBody(const MultimodalConfig &requestConfig,
                                                           const std::optional<QString> &systemPrompt,
                                                           const QString &base64Audio, bool stream)
{
    nlohmann::json messages = nlohmann::json::array();
    // An absent prompt and an empty one are treated alike: no system message is sent, and the user
    // message comes first.
    if (systemPrompt && !systemPrompt->isEmpty())
        messages.push_back({{"role", "system"}, {"content", jsonText(*systemPrompt)}});
    nlohmann::json audioPart = {{"type", "input_audio"},
                                {"input_audio", {{"data", "data:;base64," + jsonText(base64Audio)}, {"format", "wav"}}}};
    nlohmann::json instructionPart = {
        {"type", "text"}, {"text", jsonText(localizedString(QStringLiteral("prompt.transcribe_instruction")))}};
    // Audio and instruction travel as two parts of one user message. The explicit array() keeps
    // the braces from being read as anything but a list.
    messages.push_back(
        {{"role", "user"}, {"content", nlohmann::json::array({std::move(audioPart), std::move(instructionPart)})}});

    nlohmann::json body = {{"model", jsonText(requestConfig.effectiveSpeechModelId())},
                           {"messages", std::move(messages)},
                           {"stream", stream},
                           {"modalities", nlohmann::json::array({"text"})}};
    // The option is tied to streaming and to DashScope, so other providers and one-shot requests
    // get a body without the member.
    if (stream && requestConfig.speechRecognition.provider == MultimodalProvider::dashscope)
        body["stream_options"] = {{"include_usage", true}};
    return body;
}

// Unlike transcriptionBody, this sends the system message even when the prompt is empty. The model
// is the speech model's id here too, as text completion runs on the same configuration.
nlohmann::json OpenAICompatibleRequests::completionBody(const QString &message, const QString &systemPrompt,
                                                        const MultimodalConfig &requestConfig,
                                                        std::optional<VoiceCommandProcessingMode> mode)
{
    nlohmann::ordered_json body = {
        {"model", jsonText(requestConfig.effectiveSpeechModelId())},
        {"messages", nlohmann::ordered_json::array({{{"role", "system"}, {"content", jsonText(systemPrompt)}},
                                                    {{"role", "user"}, {"content", jsonText(message)}}})},
        {"stream", false}};
    // The general provider options go in first and those of the mode second, so the mode's options
    // are applied to a body that already has the general ones. Without a mode the second step is
    // skipped.
    providerRequestOptions(body, requestConfig);
    if (mode)
        applyProcessingModeOptions(body, requestConfig, *mode);
    // Converting to plain json gives up the insertion order: its members are kept sorted by key.
    return nlohmann::json(body);
}

QString OpenAICompatibleRequests::providerLogName(MultimodalProvider provider)
{
    switch (provider) {
    case MultimodalProvider::dashscope:
        return localizedString(QStringLiteral("provider.dashscope"));
    case MultimodalProvider::openrouter:
        return QStringLiteral("OpenRouter");
    case MultimodalProvider::custom:
        return localizedString(QStringLiteral("provider.custom"));
    // Gemini leaves the switch for the return below it. With no default label, the compiler can
    // warn when a new provider is not handled.
    case MultimodalProvider::gemini:
        break;
    }
    return QStringLiteral("Google Gemini");
}

// Accepts only failures to reach the host, lost connections and time-outs. An HTTP error, a rate
// limit or a cancellation is another alternative of the variant and gives false, as does
// notConnectedToInternet.
bool OpenAICompatibleRequests::isRetryable(const CloudRequestError &error)
{
    const auto *networkError = std::get_if<NetworkRequestError>(&error);
    if (!networkError)
        return false;
    switch (networkError->code) {
    case NetworkErrorCode::timedOut:
    case NetworkErrorCode::cannotFindHost:
    case NetworkErrorCode::dnsLookupFailed:
    case NetworkErrorCode::cannotConnectToHost:
    case NetworkErrorCode::networkConnectionLost:
        return true;
    default:
        return false;
    }
}

QList<QPair<QByteArray, QByteArray>> OpenAICompatibleRequests::headers(const QString &key) const
{
    return {{QByteArrayLiteral("Authorization"), "Bearer " + key.toUtf8()}};
}

TextDeltaStream OpenAICompatibleRequests::streamTranscription(QString base64Audio, std::optional<QString> systemPrompt,
                                                              MultimodalConfig requestConfig,
                                                              const RequestContext &context)
{
    // Model and address are read out before requestConfig is moved into the lambda below.
    const QString model = requestConfig.effectiveSpeechModelId();
    const QString addressText = address(requestConfig.speechRecognition.endpoint);
    // Parsed here only to name the host in the log. A bad address does not fail at this point; the
    // coroutine parses it again and reports invalidURL through the channel.
    const std::optional<QUrl> url = directProvider::parseAddress(addressText);
    const QString host = url && !url->host().isEmpty() ? url->host() : QStringLiteral("unknown");
    m_environment.log(QStringLiteral("Starting OpenAI-compatible stream: model=") + model);
    return TextDeltaStream::start(context, [this, addressText, requestConfig = std::move(requestConfig),
                                            systemPrompt = std::move(systemPrompt),
                                            base64Audio = std::move(base64Audio), model,
                                            host](std::shared_ptr<TextDeltaChannel> channel, RequestContext inherited) {
        // The coroutine takes its arguments by value, so they live in its own frame and outlast
        // this lambda call.
        return runTranscriptionStream(std::move(channel), std::move(inherited), addressText, requestConfig,
                                      systemPrompt, base64Audio, model, host);
    });
}

// Performs one request and reports the result without finishing or failing the channel; that is
// left to runTranscriptionStream, which may still want a second attempt. The reference parameters
// must stay alive until the task ends, which holds because the caller awaits it with the objects
// in its own frame.
QCoro::Task<OpenAICompatibleRequests::AttemptOutcome>
OpenAICompatibleRequests::attempt(TextDeltaChannel &channel, const RequestContext &context, const QUrl &url,
                                  const nlohmann::json &body, const QString &key, bool isRetry)
{
    AttemptOutcome outcome;
    auto prepared = directProvider::prepare(url, body, context.timeout(), headers(key), QStringList{key});
    if (auto *error = std::get_if<CloudRequestError>(&prepared)) {
        // Errors up to the opening of the stream leave pieceCount at 0, which is what lets the
        // caller try again.
        outcome.error = std::move(*error);
        co_return outcome;
    }
    HttpLineStream stream(m_environment.network, m_environment.clock, std::get<HttpExchangeRequest>(std::move(prepared)),
                          channel.cancellation());
    auto opened = co_await stream.open();
    if (auto *error = std::get_if<CloudRequestError>(&opened)) {
        outcome.error = std::move(*error);
        co_return outcome;
    }
    const HttpStreamHead head = std::get<HttpStreamHead>(opened);
    // On the first attempt a failed status goes on to readEventStream with its head. On the retry
    // it is settled here: a rate limit keeps its own type, while another status, say 503, becomes
    // an httpError that failRetry then turns into a 599.
    if (isRetry && !head.isSuccess()) {
        // The scheduler must still see a rate limit, so it can pause every request.
        if (auto rateLimit = AccelerationRateLimit::fromResponse(head.statusCode, head.header("Retry-After"),
                                                                 m_environment.clock.wallNow()))
            outcome.error = CloudRequestError(*rateLimit);
        else
            outcome.error = CloudRequestError(
                MultimodalServiceError::httpError(head.statusCode, QStringLiteral("custom provider request failed")));
        co_return outcome;
    }
    // The retry reads its events with a log that drops everything, so only the lines of
    // runTranscriptionStream tell of it.
    const directProvider::LogFunction silent = [](const QString &) {};
    directProvider::StreamReadOutcome read = co_await directProvider::readEventStream(
        stream, head, deltaContent, "choices", channel, isRetry ? silent : m_environment.log,
        m_environment.clock.wallNow());
    // The count is taken over even when reading ended in an error. A stream that broke after 3
    // pieces reports 3, and that rules out a retry.
    outcome.pieceCount = read.pieceCount;
    outcome.error = std::move(read.error);
    co_return outcome;
}

QCoro::Task<> OpenAICompatibleRequests::runTranscriptionStream(std::shared_ptr<TextDeltaChannel> channel,
                                                               RequestContext context, QString addressText,
                                                               MultimodalConfig requestConfig,
                                                               std::optional<QString> systemPrompt,
                                                               QString base64Audio, QString model, QString host)
{
    const auto &log = m_environment.log;
    const QString key = requestConfig.apiKeyForRequestRole();
    const std::optional<QUrl> url = directProvider::parseAddress(addressText);
    // Built once and used for both attempts, so the retry sends exactly the same clip and prompt.
    const nlohmann::json body = transcriptionBody(requestConfig, systemPrompt, base64Audio, true);

    AttemptOutcome first;
    if (!url) {
        // invalidURL is not a network error, so it skips the retry and reaches the consumer
        // unchanged.
        first.error = CloudRequestError(MultimodalServiceError::of(MultimodalServiceError::Kind::invalidURL));
    } else {
        log(QStringLiteral("Sending POST to %1 (%2)")
                .arg(providerLogName(requestConfig.speechRecognition.provider), model));
        first = co_await attempt(*channel, context, *url, body, key, false);
    }
    if (!first.error) {
        log(QStringLiteral("OpenAI-compatible stream finished, total chunks: %1").arg(first.pieceCount));
        channel->finish();
        co_return;
    }

    const QString failureClass = networkFailureText::networkErrorClass(*first.error);
    log(QStringLiteral("OpenAI-compatible stream error: provider=%1 model=%2 host=%3 class=%4")
            .arg(rawValue(requestConfig.speechRecognition.provider), model, host, failureClass));
    // Text already handed on cannot be taken back; a second pass over the clip would repeat it.
    if (!isRetryable(*first.error) || first.pieceCount > 0) {
        channel->fail(std::move(*first.error));
        co_return;
    }

    // Ends the channel after a failed second attempt. A rate limit passes through as it is; other
    // errors are wrapped in a 599 with the custom-provider text. For example, a time-out on the
    // first attempt and a failed DNS lookup on the second give a 599 whose networkCause is
    // dnsLookupFailed: the second error decides, not the first.
    const auto failRetry = [&](const CloudRequestError &error) {
        log(QStringLiteral("OpenAI-compatible retry failed: class=") + networkFailureText::networkErrorClass(error));
        if (std::holds_alternative<AccelerationRateLimit>(error)) {
            channel->fail(error);
            return;
        }
        MultimodalServiceError failed =
            MultimodalServiceError::httpError(599, networkFailureText::customProviderFailureText(error));
        // What the user is told follows what happened: a service that took the request and never
        // answered is not a connection that could not be made.
        if (const auto *networkError = std::get_if<NetworkRequestError>(&error))
            failed.networkCause = networkError->code;
        channel->fail(std::move(failed));
    };
    // The pause of 350 ms watches the channel's cancellation, and a false result means no second
    // request is sent.
    if (!co_await sleepFor(m_environment.clock, kRetryDelay, channel->cancellation())) {
        failRetry(RequestCancelled{});
        co_return;
    }
    log(QStringLiteral("Retry OpenAI-compatible stream once after ") + failureClass);
    // Reached only with nothing handed on, so the text of this attempt is the first the consumer
    // sees.
    const AttemptOutcome retry = co_await attempt(*channel, context, *url, body, key, true);
    if (retry.error) {
        failRetry(*retry.error);
        co_return;
    }
    log(QStringLiteral("OpenAI-compatible retry stream finished, total chunks: %1").arg(retry.pieceCount));
    channel->finish();
}

// Makes a single request with no retry of its own. An invalid address or a failed prepare is
// returned as the error side of the result before anything is sent.
QCoro::Task<TextResult> OpenAICompatibleRequests::transcribe(QString base64Audio, std::optional<QString> systemPrompt,
                                                             MultimodalConfig requestConfig, RequestContext context)
{
    const auto url = directProvider::parseAddress(address(requestConfig.speechRecognition.endpoint));
    if (!url)
        co_return CloudRequestError(MultimodalServiceError::of(MultimodalServiceError::Kind::invalidURL));
    const QString key = requestConfig.apiKeyForRequestRole();
    auto prepared = directProvider::prepare(*url, transcriptionBody(requestConfig, systemPrompt, base64Audio, false),
                                            context.timeout(), headers(key), QStringList{key});
    if (auto *error = std::get_if<CloudRequestError>(&prepared))
        co_return std::move(*error);
    co_return co_await directProvider::sendOneShot(m_environment.network, m_environment.clock,
                                                   std::get<HttpExchangeRequest>(std::move(prepared)), context,
                                                   messageContent, false);
}

QCoro::Task<TextResult> OpenAICompatibleRequests::completeText(QString message, QString systemPrompt,
                                                               MultimodalConfig requestConfig,
                                                               std::optional<VoiceCommandProcessingMode> mode,
                                                               RequestContext context)
{
    const auto url = directProvider::parseAddress(address(requestConfig.speechRecognition.endpoint));
    if (!url)
        co_return CloudRequestError(MultimodalServiceError::of(MultimodalServiceError::Kind::invalidURL));
    const QString key = requestConfig.apiKeyForRequestRole();
    // With a mode, the limit comes from that mode and the context's override; without one, the
    // context's ordinary timeout applies.
    const std::chrono::milliseconds timeout =
        mode ? voiceCommandProcessing::requestTimeout(*mode, context.timeoutOverride) : context.timeout();
    auto prepared = directProvider::prepare(*url, completionBody(message, systemPrompt, requestConfig, mode), timeout,
                                            headers(key), QStringList{key});
    if (auto *error = std::get_if<CloudRequestError>(&prepared))
        co_return std::move(*error);
    // The answer has the same shape as that of a one-shot transcription, so messageContent reads
    // both. Comparing the optional directly is fine without a mode: an empty one never equals
    // quality.
    co_return co_await directProvider::sendOneShot(m_environment.network, m_environment.clock,
                                                   std::get<HttpExchangeRequest>(std::move(prepared)), context,
                                                   messageContent, mode == VoiceCommandProcessingMode::quality);
}

} // namespace talvenor
