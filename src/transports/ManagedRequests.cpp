/*
 * Sends transcription and completion requests to the managed backend, either as an event stream or
 * as one-shot calls. Each path builds a JSON body, has prepare() check the address and get the
 * request signed, and only then opens the connection. The streaming path feeds text pieces into a
 * channel that ends with exactly one fail() or finish(), while the one-shot paths return a value
 * or an error. Rate limits are recognised from the head, before the error body is mapped. The
 * coroutines use this object's members after suspending, so it has to outlive them.
 */
#include "transports/ManagedRequests.h"

#include "net/SecretRedaction.h"
#include "platform/Clock.h"
#include "providers/ManagedInstallationIdentity.h"
#include "transports/AnswerJson.h"
#include "transports/DirectProviderRules.h"
#include "transports/HttpLineStream.h"
#include "transports/ManagedErrorMapping.h"

#include <nlohmann/json.hpp>

namespace talvenor {

namespace {

constexpr QByteArrayView kEventPrefix = "event: ";
constexpr QByteArrayView kDataPrefix = "data: ";

CloudRequestError mapped(int statusCode, const QByteArray &body, const QStringList &secrets)
{
    // Either alternative of the managed error is moved into the wider CloudRequestError variant,
    // so callers deal with one error type.
    return std::visit([](auto error) { return CloudRequestError(std::move(error)); },
                      managedErrorMapping::mapManagedError(statusCode, body, secrets));
}

std::variant<nlohmann::json, CloudRequestError> parseJson(const QByteArray &body)
{
    try {
        // The parser rejects invalid UTF-8, hence the pass beforehand. The result needs a name
        // because the iterators given to parse() point into it.
        const QByteArray valid = answerJson::withValidUtf8(body);
        return nlohmann::json::parse(valid.constBegin(), valid.constEnd());
    } catch (const nlohmann::json::exception &error) {
        return CloudRequestError(JsonCodingError{QString::fromUtf8(error.what())});
    }
}

QString textMember(const nlohmann::json &json)
{
    // An answer without a string "text" gives an empty result and no error, so the calls that end
    // here then succeed with empty text.
    if (json.is_object()) {
        const auto text = json.find("text");
        if (text != json.end() && text->is_string())
            return QString::fromStdString(text->get<std::string>());
    }
    return {};
}

} // namespace

ManagedRequests::ManagedRequests(CloudTransportEnvironment environment, ManagedInstallationIdentity &identity,
                                 ConfigLoader loadConfig, EntitlementRefresh refreshEntitlement)
    : m_environment(std::move(environment))
    , m_identity(identity)
    , m_loadConfig(std::move(loadConfig))
    , m_refreshEntitlement(std::move(refreshEntitlement))
{
}

QString ManagedRequests::address(const QString &baseUrl, const char *path)
{
    return directProvider::trimSlashes(baseUrl) + QLatin1String(path);
}

QByteArray ManagedRequests::transcriptionBody(const EncodedAudio &audio, const QStringList &hotWords,
                                              const std::optional<QString> &prompt)
{
    // The audio is most of the body and pure base64, which JSON never escapes: it goes in as it
    // is, and only the small members pass through the serializer. "audioBase64" sorts first, so
    // the rest are the serializer's own object with its opening brace dropped.
    nlohmann::json words = nlohmann::json::array();
    for (const QString &word : hotWords)
        words.push_back(word.toStdString());
    const nlohmann::json rest = {{"audioFormat", audioRequestFormat::rawValue(audio.format).toStdString()},
                                 {"hotwords", std::move(words)},
                                 {"systemPrompt", prompt.value_or(QString()).toStdString()}};
    const std::string restText = rest.dump();
    constexpr QByteArrayView kOpening = R"({"audioBase64":")";
    const QByteArray base64 = audio.data.toBase64();
    QByteArray body;
    // The 2 stands for the quote that closes the audio and the comma after it, the -1 for the
    // dropped brace. Three audio bytes become four base64 characters, and the body starts
    // {"audioBase64":"....","audioFormat":
    body.reserve(kOpening.size() + base64.size() + 2 + qsizetype(restText.size()) - 1);
    body.append(kOpening);
    body.append(base64);
    body.append("\",");
    // Skips the opening brace of the serialized object; its closing brace ends the whole body.
    body.append(QByteArrayView(restText).sliced(1));
    return body;
}

QByteArray ManagedRequests::completionBody(const QString &message, const QString &systemPrompt,
                                           std::optional<VoiceCommandProcessingMode> mode, const QString &operation)
{
    // An absent mode compares unequal to quality, so it is sent as "speed".
    const nlohmann::json body = {
        {"message", message.toStdString()},
        {"systemPrompt", systemPrompt.toStdString()},
        {"operation", operation.toStdString()},
        {"processingMode", mode == VoiceCommandProcessingMode::quality ? "quality" : "speed"}};
    return QByteArray::fromStdString(body.dump());
}

// The address and body are taken by value because a coroutine keeps its parameters in its own
// frame; a reference to a caller's temporary could dangle once signing suspends.
QCoro::Task<std::variant<HttpExchangeRequest, CloudRequestError>>
ManagedRequests::prepare(QString addressText, QByteArray body, std::chrono::milliseconds timeout)
{
    const std::optional<QUrl> url = directProvider::parseAddress(addressText);
    if (!url)
        co_return CloudRequestError(MultimodalServiceError::of(MultimodalServiceError::Kind::invalidURL));
    SignedRequestResult signedResult = co_await m_identity.signedRequest(*url, "POST", std::move(body), true);
    if (auto *error = std::get_if<ManagedBFFError>(&signedResult))
        co_return CloudRequestError(*error);
    HttpExchangeRequest exchange = std::get<SignedRequest>(std::move(signedResult)).exchange;
    // Set after signing, on the exchange the identity returned, so it replaces whatever time-out
    // that one came with.
    exchange.timeout = timeout;
    co_return exchange;
}

TextDeltaStream ManagedRequests::transcriptionStream(QString addressText, EncodedAudio audio, QStringList hotWords,
                                                     std::optional<QString> prompt, const RequestContext &context)
{
    // Built before the stream starts, so the callback keeps the finished bytes and not the audio,
    // hot words and prompt.
    QByteArray body = transcriptionBody(audio, hotWords, prompt);
    // The callback holds a plain pointer to this object. The address and body are copied into the
    // parameters of runStream(), so the coroutine does not depend on the callback staying alive.
    return TextDeltaStream::start(context, [this, addressText = std::move(addressText), body = std::move(body)](
                                               std::shared_ptr<TextDeltaChannel> channel, RequestContext inherited) {
        return runStream(std::move(channel), std::move(inherited), addressText, body);
    });
}

QCoro::Task<> ManagedRequests::runStream(std::shared_ptr<TextDeltaChannel> channel, RequestContext context,
                                         QString addressText, QByteArray body)
{
    // Logging comes first, since the error is moved into the channel afterwards. Each caller
    // returns right after this, so finish() never follows a failure.
    const auto failWith = [&](CloudRequestError error) {
        m_environment.log(QStringLiteral("BFF stream error: ") + cloudRequestError::debugDescription(error));
        channel->fail(std::move(error));
    };
    auto prepared = co_await prepare(addressText, std::move(body), context.timeout());
    if (auto *error = std::get_if<CloudRequestError>(&prepared)) {
        failWith(std::move(*error));
        co_return;
    }
    // Watches the channel's own flag, so cancelling the channel aborts the reply and fails the
    // pending read.
    HttpLineStream stream(m_environment.network, m_environment.clock, std::get<HttpExchangeRequest>(std::move(prepared)),
                          channel->cancellation());
    auto opened = co_await stream.open();
    if (auto *error = std::get_if<CloudRequestError>(&opened)) {
        failWith(std::move(*error));
        co_return;
    }
    const HttpStreamHead head = std::get<HttpStreamHead>(opened);
    if (!head.isSuccess()) {
        // Decided from the head alone, before any of the body is read, because mapManagedError()
        // must not be given a rate limit. Retry-After may hold a date, which needs the wall clock
        // to be turned into a wait.
        if (auto rateLimit = AccelerationRateLimit::fromResponse(head.statusCode, head.header("Retry-After"),
                                                                 m_environment.clock.wallNow())) {
            failWith(*rateLimit);
            co_return;
        }
        // The body's lines joined without separators, as the backend's error body is one object.
        auto joined = co_await stream.readErrorLines();
        if (auto *error = std::get_if<CloudRequestError>(&joined)) {
            failWith(std::move(*error));
            co_return;
        }
        failWith(mapped(head.statusCode, std::get<QByteArray>(joined), stream.secrets()));
        co_return;
    }

    // Stays in force until the next event line, and a blank line does not reset it: after "event:
    // delta", two data lines with "Hel" and "lo" yield both pieces.
    QByteArray currentEvent;
    for (;;) {
        HttpLineRead read = co_await stream.nextLine();
        if (read.error) {
            failWith(std::move(*read.error));
            co_return;
        }
        // A body that ends without a "done" event counts as complete and finishes the channel the
        // same way.
        if (read.isEnd())
            break;
        const QByteArray &line = *read.line;
        // The space after the colon is part of the match, so "event:delta" leaves currentEvent as
        // it was.
        if (line.startsWith(kEventPrefix)) {
            currentEvent = line.mid(kEventPrefix.size());
            continue;
        }
        if (!line.startsWith(kDataPrefix)) {
            if (!directProvider::isOtherEventStreamLine(line))
                channel->noteUnreadableAnswer();
            continue;
        }
        // The stream stops at the data line of "done", not at its event line, and the content of
        // that data line is not looked at.
        if (currentEvent == "done")
            break;
        // Skipped, as the rules say; but a data line of another event (or of none) carries
        // nothing this program reads.
        if (currentEvent != "delta") {
            channel->noteUnreadableAnswer();
            continue;
        }
        const nlohmann::json object = answerJson::parse(QByteArrayView(line).sliced(kDataPrefix.size()));
        const auto text = object.is_object() ? object.find("text") : object.end();
        // The object test comes first, so the iterator is dereferenced only when it points at a
        // member. One unreadable piece is noted and skipped; the text before and after it still
        // reaches the channel.
        if (!object.is_object() || text == object.end() || !text->is_string()) {
            channel->noteUnreadableAnswer();
            continue;
        }
        channel->yield(QString::fromStdString(text->get<std::string>()));
    }
    // Reached only on success, as every failure has returned by now. A request with its own
    // time-out leaves the entitlement as it is.
    if (!context.timeoutOverride)
        m_refreshEntitlement();
    channel->finish();
}

QCoro::Task<std::variant<QByteArray, CloudRequestError>>
ManagedRequests::sendOneShot(const char *path, QByteArray body, std::chrono::milliseconds timeout,
                             RequestContext context)
{
    // Loaded for each request, so a changed configuration applies from the next one. A missing
    // configuration fails with the same error as an address that does not parse.
    const std::optional<BFFClientConfig> config = m_loadConfig();
    if (!config)
        co_return CloudRequestError(MultimodalServiceError::of(MultimodalServiceError::Kind::invalidURL));
    auto prepared = co_await prepare(address(config->baseURL, path), std::move(body), timeout);
    if (auto *error = std::get_if<CloudRequestError>(&prepared))
        co_return std::move(*error);
    HttpLineStream stream(m_environment.network, m_environment.clock, std::get<HttpExchangeRequest>(std::move(prepared)),
                          context.cancellation);
    auto opened = co_await stream.open();
    if (auto *error = std::get_if<CloudRequestError>(&opened))
        co_return std::move(*error);
    const HttpStreamHead head = std::get<HttpStreamHead>(opened);
    if (auto rateLimit = AccelerationRateLimit::fromResponse(head.statusCode, head.header("Retry-After"),
                                                             m_environment.clock.wallNow()))
        co_return CloudRequestError(*rateLimit);
    // Refusals have their body read too, because mapped() looks for a code in it. One cut at the
    // limit may no longer parse as JSON and then becomes the plain HTTP error.
    auto answer = co_await stream.readAnswerBody(head);
    if (auto *error = std::get_if<CloudRequestError>(&answer))
        co_return std::move(*error);
    if (!head.isSuccess())
        co_return mapped(head.statusCode, std::get<QByteArray>(answer), stream.secrets());
    co_return std::get<QByteArray>(std::move(answer));
}

QCoro::Task<std::variant<HttpResponse, CloudRequestError>>
ManagedRequests::fetchSigned(const char *path, QByteArray body, std::chrono::milliseconds timeout, RequestContext context)
{
    // Unlike sendOneShot(), this can return an unsuccessful answer as a response and not as an
    // error, so the caller has to check isSuccess().
    const std::optional<BFFClientConfig> config = m_loadConfig();
    if (!config)
        co_return CloudRequestError(MultimodalServiceError::of(MultimodalServiceError::Kind::invalidURL));
    auto prepared = co_await prepare(address(config->baseURL, path), std::move(body), timeout);
    if (auto *error = std::get_if<CloudRequestError>(&prepared))
        co_return std::move(*error);
    // Copied now, because the exchange is moved into the fetch below and the secrets are needed
    // after it.
    const QStringList secrets = std::get<HttpExchangeRequest>(prepared).secrets;
    auto fetched = co_await directProvider::fetch(m_environment.network, m_environment.clock,
                                                  std::get<HttpExchangeRequest>(std::move(prepared)), std::move(context));
    // The caller reads the body into its own error texts, and never learns what identified the
    // installation: a refusal that repeats it has it redacted here. Redaction replaces whole
    // escapes only, so a JSON body stays JSON.
    if (auto *response = std::get_if<HttpResponse>(&fetched); response && !response->isSuccess())
        response->body = secretRedaction::redact(QString::fromUtf8(response->body), secrets).toUtf8();
    co_return fetched;
}

QCoro::Task<TextResult> ManagedRequests::transcribe(EncodedAudio audio, std::optional<QString> prompt,
                                                    QStringList hotWords, RequestContext context)
{
    // The context is passed as a copy, as its time-out override is still needed after the call.
    auto answer = co_await sendOneShot(kTranscriptionPath, transcriptionBody(audio, hotWords, prompt),
                                       context.timeout(), context);
    if (auto *error = std::get_if<CloudRequestError>(&answer))
        co_return std::move(*error);
    // Done before parsing, so an answer whose JSON turns out to be broken still triggers the
    // refresh.
    if (!context.timeoutOverride)
        m_refreshEntitlement();
    auto json = parseJson(std::get<QByteArray>(answer));
    if (auto *error = std::get_if<CloudRequestError>(&json))
        co_return std::move(*error);
    co_return textMember(std::get<nlohmann::json>(json));
}

QCoro::Task<TextResult> ManagedRequests::completeText(QString message, QString systemPrompt,
                                                      std::optional<VoiceCommandProcessingMode> mode,
                                                      QString operation, RequestContext context)
{
    // A processing mode chooses its own time-out and is given the context's override; without a
    // mode the context's time-out applies.
    const std::chrono::milliseconds timeout =
        mode ? voiceCommandProcessing::requestTimeout(*mode, context.timeoutOverride) : context.timeout();
    auto answer =
        co_await sendOneShot(kCompletionPath, completionBody(message, systemPrompt, mode, operation), timeout, context);
    if (auto *error = std::get_if<CloudRequestError>(&answer))
        co_return std::move(*error);
    auto json = parseJson(std::get<QByteArray>(answer));
    if (auto *error = std::get_if<CloudRequestError>(&json))
        co_return std::move(*error);
    const nlohmann::json &object = std::get<nlohmann::json>(json);
    // Checked before the text is taken, so a refused answer gives an error even when it holds
    // text. Without a mode there is nothing to compare, and the text is returned directly.
    if (mode) {
        if (auto refusal = voiceCommandProcessing::verifyManagedResponse(nlohmann::ordered_json(object), *mode))
            co_return CloudRequestError(*refusal);
    }
    co_return textMember(object);
}

} // namespace talvenor
