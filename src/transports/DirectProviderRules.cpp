/*
 * Builds JSON POST requests, sends them and turns the answers into text or a typed error.
 * sendOneShot uses fetch to open a stream and read the whole body, while readEventStream takes a
 * stream its caller has already opened and yields pieces into a channel as lines arrive. Both
 * check an unsuccessful status for a rate limit before they look at the error body, and both hand
 * parsed JSON objects to the caller's Extraction, which knows where the provider puts its text.
 * Provider error text goes through errorMessage, which needs the secrets stored with the request.
 */
#include "transports/DirectProviderRules.h"

#include "net/SecretRedaction.h"
#include "platform/Clock.h"
#include "transports/AnswerJson.h"
#include "transports/HttpLineStream.h"
#include "transports/ManagedErrorMapping.h"

#include <QStringDecoder>

namespace talvenor::directProvider {

namespace {

constexpr QByteArrayView kDataPrefix = "data: ";

std::optional<AccelerationRateLimit> rateLimitOf(const HttpStreamHead &head, const QDateTime &now)
{
    return AccelerationRateLimit::fromResponse(head.statusCode, head.header("Retry-After"), now);
}

} // namespace

bool isReasoningOptionRejection(int statusCode, const QString &body)
{
    // The status is tested first, so a 500 whose body happens to mention "reasoning" is not taken
    // for a refused option.
    if (statusCode != 400 && statusCode != 422)
        return false;
    // The words in the list are all lower case: "thinkingConfig" in a body matches only after this
    // step.
    const QString lowered = body.toLower();
    for (const char *word : kReasoningRejectionWords) {
        if (lowered.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

std::variant<HttpExchangeRequest, CloudRequestError> prepare(const QUrl &url, const nlohmann::json &body,
                                                            std::chrono::milliseconds timeout,
                                                            const QList<QPair<QByteArray, QByteArray>> &headers,
                                                            const QStringList &secrets)
{
    HttpExchangeRequest exchange;
    // dump() throws when a string in the body is not valid UTF-8; the exception becomes a returned
    // error here, so callers have one failure path.
    try {
        const std::string text = body.dump();
        exchange.body = QByteArray::fromStdString(text);
    } catch (const nlohmann::json::exception &error) {
        return CloudRequestError(JsonCodingError{QString::fromUtf8(error.what())});
    }
    exchange.request = QNetworkRequest(url);
    exchange.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Set after the content type, so a caller's header of the same name replaces it.
    for (const auto &[name, value] : headers)
        exchange.request.setRawHeader(name, value);
    exchange.method = "POST";
    exchange.timeout = timeout;
    exchange.secrets = secrets;
    return exchange;
}

std::optional<QUrl> parseAddress(const QString &addressText)
{
    const QUrl url(addressText, QUrl::StrictMode);
    // A relative reference such as "v1/models" is a valid QUrl, so validity alone is not enough:
    // scheme and host must both be present.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString trimSlashes(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u'/')
        ++begin;
    // Stops at `begin`, so a text of slashes alone gives an empty string. For "//v1/", begin
    // becomes 2 and end drops from 5 to 4, which leaves "v1".
    while (end > begin && text.at(end - 1) == u'/')
        --end;
    return text.mid(begin, end - begin);
}

QString strictUtf8(const QByteArray &body)
{
    // Stateless makes a character cut off at the end of the body an error; a stateful decoder
    // would keep the partial bytes and wait for more.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    return decoder.hasError() ? QString() : text;
}

// Servers echo the key they refused, so the keys are redacted before the text is cut: a cut
// through a key would leave a piece of it that no longer matches.
QString errorMessage(const QString &text, const QStringList &secrets)
{
    return managedErrorMapping::cutToCharacters(secretRedaction::redact(text, secrets), kMessageCharacterLimit);
}

QCoro::Task<std::variant<QString, CloudRequestError>> readErrorText(HttpLineStream &stream)
{
    auto joined = co_await stream.readErrorLines();
    if (auto *error = std::get_if<CloudRequestError>(&joined))
        co_return std::move(*error);
    // Lenient where strictUtf8 is strict: the joined lines may stop in the middle of a character,
    // and that should cost one U+FFFD, not the whole message.
    co_return QString::fromUtf8(std::get<QByteArray>(joined));
}

bool isOtherEventStreamLine(QByteArrayView line)
{
    if (line.isEmpty() || line.startsWith(':'))
        return true;
    for (QByteArrayView field : {QByteArrayView("event:"), QByteArrayView("id:"), QByteArrayView("retry:")}) {
        if (line.startsWith(field))
            return true;
    }
    return false;
}

QCoro::Task<StreamReadOutcome> readEventStream(HttpLineStream &stream, const HttpStreamHead &head,
                                               const Extraction &extract, const char *answerMember,
                                               TextDeltaChannel &channel, const LogFunction &log,
                                               const QDateTime &now)
{
    StreamReadOutcome outcome;
    log(QStringLiteral("HTTP response: %1").arg(head.statusCode));
    if (!head.isSuccess()) {
        // Decided from the status and headers alone, so a rate-limited answer returns without
        // waiting for its body.
        if (auto rateLimit = rateLimitOf(head, now)) {
            outcome.error = CloudRequestError(*rateLimit);
            co_return outcome;
        }
        auto errorText = co_await readErrorText(stream);
        if (auto *error = std::get_if<CloudRequestError>(&errorText))
            outcome.error = std::move(*error);
        else
            outcome.error = CloudRequestError(MultimodalServiceError::httpError(
                head.statusCode, errorMessage(std::get<QString>(errorText), stream.secrets())));
        co_return outcome;
    }

    for (;;) {
        // Checked before each wait, so a consumer that cancels while pieces are being yielded
        // stops the loop without another line being read. The outcome then has no error and keeps
        // the count so far.
        if (channel.cancellation()->isCancelled())
            co_return outcome;
        HttpLineRead read = co_await stream.nextLine();
        if (read.error) {
            // A consumer that stopped listening ends the stream normally.
            if (std::holds_alternative<RequestCancelled>(*read.error) && channel.cancellation()->isCancelled())
                co_return outcome;
            // A cancellation that did not come from the channel is still reported as an error.
            // pieceCount keeps what was already yielded, so the caller can tell a broken answer
            // from one that never began.
            outcome.error = std::move(read.error);
            co_return outcome;
        }
        if (read.isEnd())
            co_return outcome;
        const QByteArray &line = *read.line;
        if (!line.startsWith(kDataPrefix)) {
            if (!isOtherEventStreamLine(line))
                channel.noteUnreadableAnswer();
            continue;
        }
        // A view into `line`, which lives in `read` for this pass of the loop; it must not be kept
        // beyond it.
        const QByteArrayView payload = QByteArrayView(line).sliced(kDataPrefix.size());
        if (payload == "[DONE]")
            co_return outcome;
        const nlohmann::json object = answerJson::parse(payload);
        // Malformed JSON comes back as a discarded value, not as an exception, so one bad line is
        // noted and the stream goes on.
        if (object.is_discarded() || !object.is_object() || !object.contains(answerMember)) {
            channel.noteUnreadableAnswer();
            continue;
        }
        const std::optional<QStringList> pieces = extract(object);
        // The object did carry `answerMember`, so finding no text in it is not noted as
        // unreadable. sendOneShot treats the same result as an invalid response.
        if (!pieces)
            continue;
        for (const QString &piece : *pieces) {
            ++outcome.pieceCount;
            channel.yield(piece);
        }
    }
}

QCoro::Task<std::variant<HttpResponse, CloudRequestError>> fetch(QNetworkAccessManager &network, Clock &clock,
                                                                 HttpExchangeRequest request, RequestContext context)
{
    HttpLineStream stream(network, clock, std::move(request), context.cancellation);
    auto opened = co_await stream.open();
    if (auto *error = std::get_if<CloudRequestError>(&opened))
        co_return std::move(*error);
    HttpStreamHead head = std::get<HttpStreamHead>(std::move(opened));
    // The body is read completely before `stream` goes out of scope, so the returned response does
    // not depend on it. The status is not judged here; that is left to the caller.
    auto body = co_await stream.readAnswerBody(head);
    if (auto *error = std::get_if<CloudRequestError>(&body))
        co_return std::move(*error);
    co_return HttpResponse{head.statusCode, std::move(head.headers), std::get<QByteArray>(std::move(body))};
}

QCoro::Task<TextResult> sendOneShot(QNetworkAccessManager &network, Clock &clock, HttpExchangeRequest request,
                                    RequestContext context, Extraction extract, bool checksReasoningRejection)
{
    // Copied before the request is moved into fetch, because the error path below still needs them
    // for redaction.
    const QStringList secrets = request.secrets;
    auto fetched = co_await fetch(network, clock, std::move(request), std::move(context));
    if (auto *error = std::get_if<CloudRequestError>(&fetched))
        co_return std::move(*error);
    const HttpResponse &response = std::get<HttpResponse>(fetched);

    if (!response.isSuccess()) {
        if (auto rateLimit = AccelerationRateLimit::fromResponse(response.statusCode, response.header("Retry-After"),
                                                                 clock.wallNow()))
            co_return CloudRequestError(*rateLimit);
        const QString text = strictUtf8(response.body);
        // Looks at the full text, before errorMessage cuts it: a rejection word at character 500
        // still counts, although the message shown ends at 300.
        if (checksReasoningRejection && isReasoningOptionRejection(response.statusCode, text))
            co_return CloudRequestError(VoiceCommandProcessingError::reasoningUnavailable);
        co_return CloudRequestError(MultimodalServiceError::httpError(response.statusCode, errorMessage(text, secrets)));
    }

    const nlohmann::json object = answerJson::parse(response.body);
    const auto invalid = CloudRequestError(MultimodalServiceError::of(MultimodalServiceError::Kind::invalidResponse));
    if (object.is_discarded() || !object.is_object())
        co_return invalid;
    const std::optional<QStringList> texts = extract(object);
    // No list means the expected members are missing. An empty list is a success and joins to an
    // empty string.
    if (!texts)
        co_return invalid;
    // Pieces are joined without a separator: "Hel" and "lo" become "Hello".
    co_return texts->join(QString());
}

} // namespace talvenor::directProvider
