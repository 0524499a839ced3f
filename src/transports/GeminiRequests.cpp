/*
 * Builds Gemini addresses and JSON bodies and sends them as a streamed transcription, a one-shot
 * transcription or a text completion. The three coroutines take the same path: parse the address,
 * prepare the exchange, send it, and let candidateTexts() pick the text out of the reply; a
 * failure at one step skips the rest. The streamed one delivers text and errors through its
 * channel, the other two return a TextResult. The builders are static and the object holds only
 * its environment, so requests share no progress or results here.
 */
#include "transports/GeminiRequests.h"

#include "core/LanguageManager.h"
#include "platform/Clock.h"
#include "providers/ProviderRequestOptions.h"
#include "transports/HttpLineStream.h"

namespace talvenor {

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// A reserved character would otherwise change the query: the key "a&b" would end at "a", while
// "a%26b" arrives whole.
QString encodedKey(const QString &key)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(key));
}

} // namespace

GeminiRequests::GeminiRequests(CloudTransportEnvironment environment)
    : m_environment(std::move(environment))
{
}

// "alt=sse" asks for server-sent events, the form readEventStream() is there to read;
// generateAddress() leaves it out because its reply is one JSON object.
QString GeminiRequests::streamAddress(const QString &endpoint, const QString &model, const QString &key)
{
    return directProvider::trimSlashes(endpoint) + QStringLiteral("/models/") + model +
           QStringLiteral(":streamGenerateContent?key=") + encodedKey(key) + QStringLiteral("&alt=sse");
}

QString GeminiRequests::generateAddress(const QString &endpoint, const QString &model, const QString &key)
{
    return directProvider::trimSlashes(endpoint) + QStringLiteral("/models/") + model +
           QStringLiteral(":generateContent?key=") + encodedKey(key);
}

nlohmann::json GeminiRequests::transcriptionBody(const std::optional<QString> &systemPrompt,
                                                 const QString &base64Audio)
{
    nlohmann::json body = nlohmann::json::object();
    // A missing and an empty prompt are treated alike: the key is left out. Otherwise the result
    // holds {"systemInstruction": {"parts": [{"text": "..."}]}}.
    if (systemPrompt && !systemPrompt->isEmpty())
        body["systemInstruction"] = {{"parts", nlohmann::json::array({{{"text", utf8(*systemPrompt)}}})}};
    nlohmann::json instruction = {{"text", utf8(localizedString(QStringLiteral("prompt.transcribe_instruction")))}};
    // The type is fixed, so the caller must pass the Base64 text of WAV data.
    nlohmann::json audio = {{"inlineData", {{"mimeType", "audio/wav"}, {"data", utf8(base64Audio)}}}};
    // One user turn with two parts, the instruction first and the audio after it.
    body["contents"] = nlohmann::json::array(
        {{{"role", "user"}, {"parts", nlohmann::json::array({std::move(instruction), std::move(audio)})}}});
    return body;
}

nlohmann::json GeminiRequests::completionBody(const QString &message, const QString &systemPrompt,
                                              const MultimodalConfig &requestConfig,
                                              std::optional<VoiceCommandProcessingMode> mode)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    // Sent even when the prompt is empty, unlike in transcriptionBody().
    body["systemInstruction"] = {{"parts", nlohmann::ordered_json::array({{{"text", utf8(systemPrompt)}}})}};
    body["contents"] = nlohmann::ordered_json::array(
        {{{"role", "user"}, {"parts", nlohmann::ordered_json::array({{{"text", utf8(message)}}})}}});
    // Without a mode the body stays at these two entries.
    if (mode)
        applyProcessingModeOptions(body, requestConfig, *mode);
    // The body is built as ordered_json because applyProcessingModeOptions() is handed one. This
    // conversion sorts the keys by name, so "contents" comes before "systemInstruction" whatever
    // the order of assignment above.
    return nlohmann::json(body);
}

// Nothing means the reply does not have the expected shape; an empty list means it does but holds
// no text to use. Parts [{"text": "a", "thought": true}, {"text": "b"}, {}] give "b" with
// skipThoughts and "a", "b" without.
std::optional<QStringList> GeminiRequests::candidateTexts(const nlohmann::json &object, bool skipThoughts)
{
    // find() on a value that is not an object gives end(), so a reply such as [] yields nothing
    // and does not throw.
    const auto candidates = object.find("candidates");
    if (candidates == object.end() || !candidates->is_array() || candidates->empty())
        return std::nullopt;
    const nlohmann::json &first = candidates->front();
    if (!first.is_object())
        return std::nullopt;
    const auto content = first.find("content");
    if (content == first.end() || !content->is_object())
        return std::nullopt;
    const auto parts = content->find("parts");
    if (parts == content->end() || !parts->is_array())
        return std::nullopt;
    QStringList texts;
    for (const nlohmann::json &part : *parts) {
        // A part that is no object spoils the whole reply, while an object without a text string
        // is merely passed over below.
        if (!part.is_object())
            return std::nullopt;
        const auto text = part.find("text");
        if (text == part.end() || !text->is_string())
            continue;
        if (skipThoughts) {
            const auto thought = part.find("thought");
            // The type is tested first because get<bool>() throws on anything but a boolean;
            // "thought": "true" therefore does not count as a thought.
            if (thought != part.end() && thought->is_boolean() && thought->get<bool>())
                continue;
        }
        texts.append(QString::fromStdString(text->get<std::string>()));
    }
    return texts;
}

// Each way out must call failWith() or finish() exactly once, or the reader would wait for an end
// that never comes; keep to this when adding an early return. addressText must already hold model
// and key: here `model` only feeds the log, and `key` goes to prepare().
QCoro::Task<> GeminiRequests::runTranscriptionStream(std::shared_ptr<TextDeltaChannel> channel,
                                                     RequestContext context, QString addressText,
                                                     std::optional<QString> systemPrompt, QString base64Audio,
                                                     QString model, QString key)
{
    // A reference into this object, used again after the waits, so the object must live until the
    // task ends.
    const auto &log = m_environment.log;
    const auto failWith = [&](CloudRequestError error) {
        // Logged first, because the next line moves the error away.
        log(QStringLiteral("Gemini stream error: ") + cloudRequestError::debugDescription(error));
        channel->fail(std::move(error));
    };

    const std::optional<QUrl> url = directProvider::parseAddress(addressText);
    if (!url) {
        failWith(MultimodalServiceError::of(MultimodalServiceError::Kind::invalidURL));
        co_return;
    }
    auto prepared = directProvider::prepare(*url, transcriptionBody(systemPrompt, base64Audio), context.timeout(), {},
                                            QStringList{key});
    if (auto *error = std::get_if<CloudRequestError>(&prepared)) {
        failWith(std::move(*error));
        co_return;
    }
    // Names the model and not the address, which contains the key.
    log(QStringLiteral("Sending POST to Gemini (%1)").arg(model));

    HttpLineStream stream(m_environment.network, m_environment.clock, std::get<HttpExchangeRequest>(std::move(prepared)),
                          channel->cancellation());
    // open() gives the head that readEventStream() needs along with the same stream. A failure
    // here comes before any text has reached the channel.
    auto opened = co_await stream.open();
    if (auto *error = std::get_if<CloudRequestError>(&opened)) {
        failWith(std::move(*error));
        co_return;
    }
    // Transcriptions keep parts marked as thoughts; only completeText() leaves them out.
    const auto extract = [](const nlohmann::json &object) { return candidateTexts(object, false); };
    directProvider::StreamReadOutcome outcome = co_await directProvider::readEventStream(
        stream, std::get<HttpStreamHead>(opened), extract, "candidates", *channel, log, m_environment.clock.wallNow());
    // The reader may already have received pieces by now, so a failure can follow partial text.
    if (outcome.error) {
        failWith(std::move(*outcome.error));
        co_return;
    }
    log(QStringLiteral("Gemini stream finished, total chunks: %1").arg(outcome.pieceCount));
    channel->finish();
}

QCoro::Task<TextResult> GeminiRequests::transcribe(QString base64Audio, std::optional<QString> systemPrompt,
                                                   MultimodalConfig requestConfig, RequestContext context)
{
    const QString key = requestConfig.apiKeyForRequestRole();
    // Unlike the streamed variant, this builds the address itself from the configuration, and a
    // bad one ends the call before anything is sent.
    const auto url = directProvider::parseAddress(
        generateAddress(requestConfig.speechRecognition.endpoint, requestConfig.effectiveSpeechModelId(), key));
    if (!url)
        co_return CloudRequestError(MultimodalServiceError::of(MultimodalServiceError::Kind::invalidURL));
    auto prepared = directProvider::prepare(*url, transcriptionBody(systemPrompt, base64Audio), context.timeout(), {},
                                            QStringList{key});
    if (auto *error = std::get_if<CloudRequestError>(&prepared))
        co_return std::move(*error);
    co_return co_await directProvider::sendOneShot(
        m_environment.network, m_environment.clock, std::get<HttpExchangeRequest>(std::move(prepared)), context,
        [](const nlohmann::json &object) { return candidateTexts(object, false); }, false);
}

QCoro::Task<TextResult> GeminiRequests::completeText(QString message, QString systemPrompt,
                                                     MultimodalConfig requestConfig,
                                                     std::optional<VoiceCommandProcessingMode> mode,
                                                     RequestContext context)
{
    const QString key = requestConfig.apiKeyForRequestRole();
    // The completion uses the speech recognition endpoint and model, the same as transcribe().
    const auto url = directProvider::parseAddress(
        generateAddress(requestConfig.speechRecognition.endpoint, requestConfig.effectiveSpeechModelId(), key));
    if (!url)
        co_return CloudRequestError(MultimodalServiceError::of(MultimodalServiceError::Kind::invalidURL));
    // With a mode, the limit comes from that mode and the context's override; without one, from
    // the context alone.
    const std::chrono::milliseconds timeout =
        mode ? voiceCommandProcessing::requestTimeout(*mode, context.timeoutOverride) : context.timeout();
    auto prepared = directProvider::prepare(*url, completionBody(message, systemPrompt, requestConfig, mode), timeout,
                                            {}, QStringList{key});
    if (auto *error = std::get_if<CloudRequestError>(&prepared))
        co_return std::move(*error);
    // The last argument is true only for quality mode; an absent mode compares unequal and gives
    // false.
    co_return co_await directProvider::sendOneShot(
        m_environment.network, m_environment.clock, std::get<HttpExchangeRequest>(std::move(prepared)), context,
        [](const nlohmann::json &object) { return candidateTexts(object, true); },
        mode == VoiceCommandProcessingMode::quality);
}

} // namespace talvenor
