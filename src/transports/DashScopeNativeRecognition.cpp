/*
 * Sends a recording to DashScope as one JSON request and reads the recognised text out of the
 * answer. transcribe runs the pure steps in order: validate, vocabularyWeights, requestBody, then
 * the fetch, then transcript or, for a 400 answer, noWordsMessage. checkRealtimeKey builds its own
 * small body but shares prepare and the fetch, and looks for the text in one place only. Failures
 * come back as a CloudRequestError inside the TextResult. No state changes between calls, but the
 * environment must live until a running request has finished.
 */
#include "transports/DashScopeNativeRecognition.h"

#include "net/SecretRedaction.h"
#include "platform/Clock.h"
#include "transports/AnswerJson.h"
#include "transports/DirectProviderRules.h"
#include "transports/FunASRContextTerms.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace talvenor {

namespace dashScopeASRSupport {

namespace {

using nlohmann::json;

// find() on a value that is not an object gives end(), so an array or a string yields null here.
// The pointer leads into `object` and is good only while that tree lives.
const json *objectAt(const json &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_object() ? &*found : nullptr;
}

// The string at the end of `path` when every step before it is an object.
std::optional<QString> stringAt(const json &root, std::initializer_list<const char *> path)
{
    // Walks through all keys but the last, so `path` must hold at least one key. For {"output",
    // "sentence", "text"} the loop enters output and sentence, and text is read after it.
    const json *current = &root;
    const char *const *key = path.begin();
    for (; key + 1 != path.end(); ++key) {
        current = objectAt(*current, *key);
        if (!current)
            return std::nullopt;
    }
    const auto found = current->find(*key);
    if (found == current->end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

std::optional<json> parsedObject(const QByteArray &body)
{
    json root = answerJson::parse(body);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;
    return root;
}

} // namespace

std::optional<SupportError> validate(const DashScopeASRAudioPayload &payload)
{
    // NaN compares false with every limit, so without isnan an unknown length would pass. Exactly
    // 300 seconds is still accepted.
    if (std::isnan(payload.durationSeconds) || payload.durationSeconds > kMaximumDurationSeconds)
        return SupportError::durationExceeded;
    // The limit is on the raw audio: 10,485,760 bytes pass and become 13,981,016 characters of
    // base64 in the body.
    if (payload.data.size() > kMaximumDataBytes)
        return SupportError::sizeExceeded;
    return std::nullopt;
}

QList<QPair<QString, int>> vocabularyWeights(const QStringList &hotWords)
{
    QList<QPair<QString, int>> taken;
    // The list is cut after normalizing, so blanks and repeats do not use up any of the 2000
    // places.
    for (const QString &word : funASRContextTerms::normalizedTerms(hotWords).mid(0, kMaximumHotWords))
        taken.append({word, kHotWordWeight});
    return taken;
}

QByteArray requestBody(const DashScopeASRAudioPayload &payload, const QString &model,
                       const QList<QPair<QString, int>> &vocabulary)
{
    const QByteArray dataUrl = "data:audio/" + payload.format.toUtf8() + ";base64," + payload.data.toBase64();
    json parameters = {{"format", payload.format.toStdString()}, {"sample_rate", std::to_string(payload.sampleRate)}};
    // With no hot words the vocabulary key is left out rather than sent as an empty object.
    if (!vocabulary.isEmpty()) {
        json words = json::object();
        for (const auto &[word, weight] : vocabulary)
            words[word.toStdString()] = weight;
        parameters["vocabulary"] = std::move(words);
    }
    const json audio = {{"type", "input_audio"}, {"input_audio", {{"data", dataUrl.toStdString()}}}};
    // json::array is spelled out because nlohmann reads a plain brace list of key-value pairs as
    // an object, while messages and content are lists.
    const json body = {
        {"model", model.toStdString()},
        {"input", {{"messages", json::array({{{"role", "user"}, {"content", json::array({audio})}}})}}},
        {"parameters", std::move(parameters)},
    };
    // dump() throws when a string is not valid UTF-8; transcribe catches that.
    return QByteArray::fromStdString(body.dump());
}

std::variant<QString, SupportError> transcript(const QByteArray &body, bool acceptsEmpty)
{
    const std::optional<json> root = parsedObject(body);
    if (!root || !objectAt(*root, "output"))
        return SupportError::invalidResponse;
    const auto trimmed = [](std::optional<QString> text) { return text ? std::optional(text->trimmed()) : text; };
    // The text is looked for in three places. A non-empty output.text wins; failing that, the
    // nested ones are tried in order, and an empty output.text counts only when both are absent.
    // With output.text " " and output.sentence.text "hello", a is empty, b is absent and the
    // result is "hello".
    const std::optional<QString> a = trimmed(stringAt(*root, {"output", "text"}));
    const std::optional<QString> b = trimmed(stringAt(*root, {"output", "output", "sentence", "text"}));
    const std::optional<QString> c = stringAt(*root, {"output", "sentence", "text"});

    std::optional<QString> chosen;
    if (a && !a->isEmpty())
        chosen = a;
    else if (b)
        chosen = b;
    else if (c)
        chosen = c;
    else
        chosen = a;
    if (!chosen || (chosen->isEmpty() && !acceptsEmpty))
        return SupportError::invalidResponse;
    return *chosen;
}

std::optional<QString> noWordsMessage(const QByteArray &body)
{
    const std::optional<json> root = parsedObject(body);
    if (!root)
        return std::nullopt;
    // An absent code compares unequal to the text, so it ends here as well.
    if (stringAt(*root, {"code"}) != QStringLiteral("CLIENT_ERROR"))
        return std::nullopt;
    const std::optional<QString> message = stringAt(*root, {"message"});
    if (message != QLatin1String(kNoWordsMessage))
        return std::nullopt;
    return message;
}

} // namespace dashScopeASRSupport

namespace {

CloudRequestError serviceError(MultimodalServiceError::Kind kind)
{
    return MultimodalServiceError::of(kind);
}

} // namespace

// The environment is kept by reference and must outlive this object; the endpoint is its own copy.
DashScopeNativeRecognition::DashScopeNativeRecognition(const CloudTransportEnvironment &environment,
                                                       DashScopeEndpoint endpoint)
    : m_environment(environment)
    , m_endpoint(std::move(endpoint))
{
}

HttpExchangeRequest DashScopeNativeRecognition::prepare(const QByteArray &body, const QString &key, const RequestContext &context) const
{
    HttpExchangeRequest exchange;
    exchange.request = QNetworkRequest(m_endpoint.nativeRecognitionUrl());
    exchange.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    exchange.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    exchange.request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    exchange.request.setRawHeader("X-DashScope-SSE", "disable");
    exchange.method = "POST";
    exchange.body = body;
    exchange.timeout = context.timeout();
    exchange.secrets = {key};
    return exchange;
}

// The arguments are taken by value because some are used after the coroutine suspends, when a
// caller's temporaries may be gone. The object itself must stay alive until the task ends, since
// m_environment is read again after the fetch.
QCoro::Task<TextResult> DashScopeNativeRecognition::transcribe(DashScopeASRAudioPayload audio, QStringList hotWords,
                                                               bool acceptsEmpty, MultimodalConfig requestConfig,
                                                               RequestContext context)
{
    using dashScopeASRSupport::SupportError;
    const QString key = requestConfig.apiKeyForRequestRole();
    const QString model = requestConfig.effectiveSpeechModelId();
    if (const std::optional<SupportError> invalid = dashScopeASRSupport::validate(audio)) {
        co_return serviceError(*invalid == SupportError::durationExceeded
                                   ? MultimodalServiceError::Kind::audioDurationExceeded
                                   : MultimodalServiceError::Kind::audioSizeExceeded);
    }
    const QList<QPair<QString, int>> vocabulary = dashScopeASRSupport::vocabularyWeights(hotWords);
    QByteArray body;
    try {
        body = dashScopeASRSupport::requestBody(audio, model, vocabulary);
    } catch (const nlohmann::json::exception &error) {
        co_return CloudRequestError(JsonCodingError{QString::fromUtf8(error.what())});
    }
    m_environment.log(QStringLiteral("Sending DashScope Native ASR request: model=%1, hotwords=%2")
                          .arg(model)
                          .arg(vocabulary.size()));

    auto fetched = co_await directProvider::fetch(m_environment.network, m_environment.clock,
                                                  prepare(body, key, context), context);
    if (auto *error = std::get_if<CloudRequestError>(&fetched))
        co_return std::move(*error);
    const HttpResponse &response = std::get<HttpResponse>(fetched);
    if (!response.isSuccess()) {
        // The order of these tests matters: a rate limit is reported as such first, then a 400
        // that only says no words were heard becomes noSpeechRecognized, and what remains is a
        // plain httpError.
        if (auto rateLimit = AccelerationRateLimit::fromResponse(response.statusCode, response.header("Retry-After"),
                                                                 m_environment.clock.wallNow()))
            co_return CloudRequestError(*rateLimit);
        if (response.statusCode == 400) {
            if (std::optional<QString> message = dashScopeASRSupport::noWordsMessage(response.body))
                co_return CloudRequestError(MultimodalServiceError::noSpeechRecognized(*message));
        }
        co_return CloudRequestError(MultimodalServiceError::httpError(
            response.statusCode, directProvider::errorMessage(directProvider::strictUtf8(response.body), {key})));
    }
    auto text = dashScopeASRSupport::transcript(response.body, acceptsEmpty);
    if (std::holds_alternative<SupportError>(text))
        co_return serviceError(MultimodalServiceError::Kind::invalidResponse);
    co_return std::get<QString>(std::move(text));
}

// The check uses a fixed model, not the one in requestConfig, from which it takes only the key.
// The clip does not go through validate, so its size and length are up to the caller.
QCoro::Task<TextResult> DashScopeNativeRecognition::checkRealtimeKey(QByteArray wav, MultimodalConfig requestConfig,
                                                                     RequestContext context)
{
    using nlohmann::json;
    const QString key = requestConfig.apiKeyForRequestRole();
    const QByteArray dataUrl = "data:audio/wav;base64," + wav.toBase64();
    const json body = {
        {"model", kRealtimeKeyCheckModel},
        {"input",
         {{"messages",
           json::array({{{"role", "user"}, {"content", json::array({{{"audio", dataUrl.toStdString()}}})}}})}}},
        {"parameters", {{"format", "wav"}}},
    };
    // The body holds only constants and base64, all ASCII, so dump() meets no bad UTF-8 here and
    // needs no catch.
    auto fetched = co_await directProvider::fetch(m_environment.network, m_environment.clock,
                                                  prepare(QByteArray::fromStdString(body.dump()), key, context),
                                                  context);
    if (auto *error = std::get_if<CloudRequestError>(&fetched))
        co_return std::move(*error);
    const HttpResponse &response = std::get<HttpResponse>(fetched);
    if (!response.isSuccess())
        co_return cloudRequestError::invalidRealtimeEvent();
    json root;
    // This parse throws, unlike answerJson::parse, because the parser's message becomes the
    // error's detail; the bytes are therefore repaired in a separate step first.
    try {
        const QByteArray valid = answerJson::withValidUtf8(response.body);
        root = json::parse(valid.constBegin(), valid.constEnd());
    } catch (const json::exception &error) {
        // The parser quotes what it last read, which may be the key an error page repeats.
        co_return CloudRequestError(JsonCodingError{secretRedaction::redact(QString::fromUtf8(error.what()), {key})});
    }
    const auto output = root.is_object() ? root.find("output") : root.end();
    if (!root.is_object() || output == root.end() || !output->is_object())
        co_return cloudRequestError::invalidRealtimeEvent();
    const auto text = output->find("text");
    // An empty text passes: a text field that holds a string is enough, whatever was heard.
    if (text == output->end() || !text->is_string())
        co_return cloudRequestError::invalidRealtimeEvent();
    co_return QString::fromStdString(text->get<std::string>());
}

} // namespace talvenor
