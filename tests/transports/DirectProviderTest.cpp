/*
 * Drives the Gemini and OpenAI-compatible providers through the service against fake servers, and
 * checks the request builders, redaction, retry and rate limit rules around them. A typical test
 * sets an answer, runs a stream or a one-shot call, then compares the pieces, the typed error, the
 * log lines and what the server recorded. Queued answers are used up one per request, in order,
 * while a default answer serves repeated calls. Retry waits and time-outs run on the fixture's
 * clock, so those tests must first wait for the log line that shows the failed attempt and only
 * then advance it.
 */
#include "CloudClientFixture.h"

#include "core/LanguageManager.h"
#include "transports/DirectProviderRules.h"
#include "transports/NetworkFailureText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

using Kind = MultimodalServiceError::Kind;
using Fault = FakeProviderAnswer::Fault;

// Goes through text from one JSON library to the other, so that bodies are compared as objects and
// key order does not matter. A body that is not an object comes out as an empty one and fails the
// comparison.
QJsonObject parsed(const nlohmann::json &json)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(json.dump())).object();
}

// Looked up the same way for each expected body instead of being spelled out, so the tests hold
// whatever language is in use.
QString instruction()
{
    return localizedString(QStringLiteral("prompt.transcribe_instruction"));
}

class DirectProviderTest : public CloudClientFixture {
protected:
    // Reads the stream to its end before returning. A test that has to act while the stream is
    // waiting, for example to move the clock, must hold the stream itself and drain it later.
    StreamRun geminiStream(std::optional<QString> prompt = {})
    {
        return drain(service().transcriptionStream(tone(1600), std::move(prompt), {}, geminiConfig(), {}));
    }
    StreamRun openAIStream(MultimodalConfig config)
    {
        return drain(service().transcriptionStream(tone(1600), {}, {}, std::move(config), {}));
    }
    // Despite its name this gives back any MultimodalServiceError, not just HTTP ones, so callers
    // check statusCode or the message as well. It is null for other error types, such as a rate
    // limit or a network failure.
    const MultimodalServiceError *httpError(const std::optional<CloudRequestError> &error)
    {
        return errorAs<MultimodalServiceError>(error);
    }
};

// Gemini

TEST_F(DirectProviderTest, GeminiBodiesAsParsedJson)
{
    // The audio is already base64 when it reaches the builder and must pass through unchanged.
    // Without a prompt the body has no systemInstruction at all, which the comparison of whole
    // objects proves.
    EXPECT_EQ(parsed(GeminiRequests::transcriptionBody(std::nullopt, QStringLiteral("QUJD"))),
              (QJsonObject{{"contents", QJsonArray{QJsonObject{
                                            {"role", "user"},
                                            {"parts", QJsonArray{QJsonObject{{"text", instruction()}},
                                                                 QJsonObject{{"inlineData", QJsonObject{{"mimeType", "audio/wav"},
                                                                                                        {"data", "QUJD"}}}}}}}}}}));
    // For a transcription an empty prompt counts as no prompt. The completion body below differs:
    // there an empty system text is still sent.
    EXPECT_FALSE(parsed(GeminiRequests::transcriptionBody(QString(), QStringLiteral("QUJD"))).contains("systemInstruction"));
    EXPECT_EQ(parsed(GeminiRequests::transcriptionBody(QStringLiteral("sys"), QStringLiteral("QUJD"))).value("systemInstruction"),
              (QJsonObject{{"parts", QJsonArray{QJsonObject{{"text", "sys"}}}}}));

    const MultimodalConfig config = geminiConfig().forRequestRole(ModelRole::language);
    EXPECT_EQ(parsed(GeminiRequests::completionBody(QStringLiteral("msg"), QString(), config, std::nullopt)),
              (QJsonObject{{"systemInstruction", QJsonObject{{"parts", QJsonArray{QJsonObject{{"text", ""}}}}}},
                           {"contents", QJsonArray{QJsonObject{{"role", "user"},
                                                               {"parts", QJsonArray{QJsonObject{{"text", "msg"}}}}}}}}));
    // Quality mode adds a thinkingConfig under generationConfig. With no mode, as in the
    // comparison above, generationConfig is absent.
    const QJsonObject quality =
        parsed(GeminiRequests::completionBody(QStringLiteral("msg"), QString(), config, VoiceCommandProcessingMode::quality));
    EXPECT_TRUE(quality.value("generationConfig").toObject().contains("thinkingConfig"));
}

TEST_F(DirectProviderTest, GeminiAddressTrimsSlashesAndEncodesTheKey)
{
    // Slashes are trimmed from both ends of the base, so the path is joined with exactly one. The
    // key has to be percent-encoded: a raw "&" in "a b&c" would end the key parameter early and
    // send only part of it.
    EXPECT_EQ(GeminiRequests::streamAddress(QStringLiteral("/https://g.example/v1beta//"), QStringLiteral("m"), QStringLiteral("a b&c")),
              QStringLiteral("https://g.example/v1beta/models/m:streamGenerateContent?key=a%20b%26c&alt=sse"));
    // The one-shot address has no alt=sse, which is what asks for server-sent events on the
    // streaming one.
    EXPECT_EQ(GeminiRequests::generateAddress(QStringLiteral("https://g.example/v1beta"), QStringLiteral("m"), QStringLiteral("k")),
              QStringLiteral("https://g.example/v1beta/models/m:generateContent?key=k"));
}

TEST_F(DirectProviderTest, GeminiStreamHandsOnPiecesInOrderWithItsLogLines)
{
    // The last piece is empty on purpose: it is handed on like the others and counted, hence the
    // total of 3 chunks below.
    m_gemini.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("Hel"), QStringLiteral("lo"), QString()}));
    const StreamRun run = geminiStream(QStringLiteral("sys"));
    EXPECT_FALSE(run.error.has_value());
    EXPECT_EQ(run.pieces, (QStringList{QStringLiteral("Hel"), QStringLiteral("lo"), QString()}));
    // The first log line is left out; the rest must match exactly, in this order and with nothing
    // added.
    EXPECT_EQ(logMessages().mid(1), (QStringList{QStringLiteral("Starting Gemini stream: model=gemini-2.5-flash"),
                                                 QStringLiteral("Sending POST to Gemini (gemini-2.5-flash)"),
                                                 QStringLiteral("HTTP response: 200"),
                                                 QStringLiteral("Gemini stream finished, total chunks: 3")}));
    EXPECT_TRUE(m_gemini.violations().isEmpty()) << m_gemini.violations().join('\n').toStdString();
    // Gemini takes its key in the address, so its space, slash, ampersand and equals sign must
    // arrive encoded for the server to read back the same key.
    EXPECT_TRUE(m_gemini.requests().value(0).target.contains("key=AIza%20key%2Fwith%26odd%3Dchars&alt=sse"));
    // All 1600 samples of the tone must survive the trip through WAV and base64.
    EXPECT_EQ(m_gemini.receivedSamples().value(0).size(), 1600u);
}

TEST_F(DirectProviderTest, GeminiStreamFailuresAreTypedAndNeverShowTheKey)
{
    m_gemini.queueAnswer(FakeProviderAnswer::failing(429, "slow", {{"Retry-After", "7"}}));
    const StreamRun limited = geminiStream();
    // ASSERT stops the test here if the type is wrong; the next line dereferences the same
    // pointer.
    ASSERT_NE(errorAs<AccelerationRateLimit>(limited.error), nullptr);
    EXPECT_EQ(errorAs<AccelerationRateLimit>(limited.error)->retryAfterSeconds, 7.0);
    // Skips the opening line and the "Starting" and "Sending" lines, leaving the status line and
    // the typed error.
    EXPECT_EQ(logMessages().mid(3), (QStringList{QStringLiteral("HTTP response: 429"),
                                                 QStringLiteral("Gemini stream error: AccelerationRateLimit(retryAfter: 7)")}));

    MultimodalConfig refused = geminiConfig();
    // A failed connection is the risky case for the key, since network error texts tend to quote
    // the address and Gemini's key is part of it.
    refused.speechRecognition.endpoint = FakeProviderServer::refusedBaseUrl();
    const StreamRun unreachable = drain(service().transcriptionStream(tone(160), {}, {}, refused, {}));
    const auto *networkError = errorAs<NetworkRequestError>(unreachable.error);
    ASSERT_NE(networkError, nullptr);
    EXPECT_EQ(networkError->code, NetworkErrorCode::cannotConnectToHost);
    // Looks through the lines of both runs. "AIza" and "odd" come from the start and the middle of
    // the key and contain nothing that percent-encoding changes, so they would show up whether the
    // key leaked raw or encoded.
    for (const QString &line : m_logLines) {
        EXPECT_FALSE(line.contains(QStringLiteral("odd"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("AIza"))) << line.toStdString();
    }
    EXPECT_FALSE(cloudRequestError::description(*unreachable.error).contains(QStringLiteral("AIza")));
}

TEST_F(DirectProviderTest, ErrorBodiesEchoingTheKeyAreRedactedStreamedAndOneShot)
{
    // The server quotes the key back, as real providers do for a bad key, so the secret arrives in
    // the body and not through the client's own request.
    const QByteArray echo = R"({"error":{"message":"Incorrect API key provided: sk-test"}})";
    m_openAI.queueAnswer(FakeProviderAnswer::failing(401, echo));
    const StreamRun streamed = openAIStream(openAIConfig());
    m_openAI.queueAnswer(FakeProviderAnswer::failing(401, echo));
    const TextResult oneShot = QCoro::waitFor(service().completeText(
        QStringLiteral("ping"), QStringLiteral("sys"), openAIConfig().forRequestRole(ModelRole::language), std::nullopt,
        QStringLiteral("postprocess"), {}));
    const auto *streamedError = httpError(streamed.error);
    const auto *oneShotError = errorAs<MultimodalServiceError>(oneShot);
    // Both routes have to keep the useful part of the server's message while removing the key from
    // it; dropping the whole message would fail the check as well.
    for (const MultimodalServiceError *error : {streamedError, oneShotError}) {
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->statusCode, 401);
        EXPECT_TRUE(error->message.contains(QStringLiteral("Incorrect API key provided"))) << error->message.toStdString();
        EXPECT_FALSE(error->message.contains(QStringLiteral("sk-test"))) << error->message.toStdString();
    }
}

// A line past the cap ends a stream as an invalid answer; an error body of one such line is
// still the HTTP error, cut to what an error shows.
TEST_F(DirectProviderTest, HugeLinesFailTheStreamButNotTheErrorItCarries)
{
    // 2 MiB without a line break, which puts one line past the cap.
    const QString huge(2 * 1024 * 1024, u'w');
    m_gemini.queueAnswer(FakeProviderAnswer::text({QStringLiteral("first"), huge, QStringLiteral("never")}));
    const StreamRun cut = geminiStream();
    // What came before the oversized line stays delivered, and nothing after it is read: "never"
    // must not appear.
    EXPECT_EQ(cut.pieces, QStringList{QStringLiteral("first")});
    EXPECT_EQ(serviceErrorKind(cut.error), Kind::invalidResponse);

    m_gemini.queueAnswer(FakeProviderAnswer::failing(400, "bad request " + huge.toUtf8()));
    const StreamRun refused = geminiStream();
    const auto *error = httpError(refused.error);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->statusCode, 400);
    // "bad request " is 12 characters, so 288 of the w's follow it in the 300 that an error shows.
    EXPECT_EQ(error->message, (QStringLiteral("bad request ") + huge).left(300));
}

// Answers that are not answers. By the rules for streamed answers, a stream of lines that are
// none of the provider's is an empty result: it stays one, and says why. A byte that is not
// UTF-8 costs only itself (read as U+FFFD), in an event and in a one-shot answer; a one-shot
// answer that is not the provider's fails as one that cannot be read.
TEST_F(DirectProviderTest, AnswersThatAreNotAnswersSayWhyAndABadByteCostsOnlyItself)
{
    const QByteArray garbage = tenMegabytesOfGarbage();
    const HeaderList eventStream{{"Content-Type", "text/event-stream"}};
    // Lets the same checks run against both providers. The server is held by reference because the
    // fixture owns it and the test queues answers on it. event and oneShot paste the text into the
    // JSON without escaping, which is what lets a raw \xff byte reach the client.
    struct Route {
        const char *name;
        FakeProviderServer &server;
        MultimodalConfig config;
        std::function<QByteArray(const QByteArray &)> event;
        std::function<QByteArray(const QByteArray &)> oneShot;
        QByteArray textless; // lines of the provider's own that carry no text
    };
    // The textless lines are well-formed for their provider: a keep-alive comment and an empty
    // candidate list for Gemini; a role-only delta, a usage report and the end marker for the
    // other.
    const Route routes[] = {
        {"Gemini", m_gemini, geminiConfig(),
         [](const QByteArray &text) { return "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"" + text + "\"}]}}]}\n\n"; },
         [](const QByteArray &text) { return "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"" + text + "\"}]}}]}"; },
         ": keep-alive\n\ndata: {\"candidates\":[]}\n\n"},
        {"OpenAI-compatible", m_openAI, openAIConfig(MultimodalProvider::dashscope, QStringLiteral("qwen3.5-omni-flash")),
         [](const QByteArray &text) { return "data: {\"choices\":[{\"delta\":{\"content\":\"" + text + "\"}}]}\n\n"; },
         [](const QByteArray &text) { return "{\"choices\":[{\"message\":{\"content\":\"" + text + "\"}}]}"; },
         "event: message\ndata: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n"
         "data: {\"choices\":[],\"usage\":{\"total_tokens\":3}}\n\ndata: [DONE]\n\n"},
    };
    const QString replaced = QStringLiteral("good \uFFFD words");
    for (const Route &route : routes) {
        SCOPED_TRACE(route.name);
        const auto streamed = [&] { return drain(service().transcriptionStream(tone(1600), {}, {}, route.config, {})); };
        const auto oneShot = [&] { return QCoro::waitFor(service().transcribe(tone(160), {}, {}, route.config, {})); };

        // failing() with status 200 is simply the way to send a raw body as it stands; nothing
        // fails at the HTTP level.
        route.server.queueAnswer(FakeProviderAnswer::failing(200, garbage, eventStream));
        const StreamRun unreadable = streamed();
        EXPECT_TRUE(unreadable.pieces.isEmpty());
        EXPECT_FALSE(unreadable.error.has_value());
        // The reason sits beside the result, not in error: the stream ended normally with no
        // pieces, and emptyReason tells a caller that the lines were unreadable.
        EXPECT_EQ(serviceErrorKind(unreadable.emptyReason), Kind::invalidResponse);

        // An answer that is the provider's but has no text says nothing more.
        route.server.queueAnswer(FakeProviderAnswer::failing(200, route.textless, eventStream));
        const StreamRun textless = streamed();
        EXPECT_TRUE(textless.pieces.isEmpty());
        EXPECT_FALSE(textless.error.has_value());
        EXPECT_FALSE(textless.emptyReason.has_value());

        // Three events in a row: text with a bad byte, JSON that breaks off, and good text. The
        // broken one is skipped and must not end the stream, so the piece after it still arrives.
        route.server.queueAnswer(FakeProviderAnswer::failing(
            200, route.event("good \xff words") + "data: {oops\n\n" + route.event(" and more"), eventStream));
        const StreamRun badByte = streamed();
        EXPECT_EQ(badByte.pieces, (QStringList{replaced, QStringLiteral(" and more")}));
        EXPECT_FALSE(badByte.error.has_value());
        EXPECT_FALSE(badByte.emptyReason.has_value()) << "the answer had its text";

        // The same garbage that makes an empty stream is an error for a one-shot call.
        route.server.queueAnswer(FakeProviderAnswer::failing(200, garbage));
        EXPECT_EQ(errorAs<MultimodalServiceError>(oneShot())->kind, Kind::invalidResponse);
        route.server.queueAnswer(FakeProviderAnswer::failing(200, route.oneShot("good \xff words")));
        EXPECT_EQ(oneShot(), TextResult(replaced));
    }
}

TEST_F(DirectProviderTest, GeminiOneShotPathsAndThoughts)
{
    // Feeds JSON text straight to the candidate reader, without a server in between.
    const auto texts = [](const QByteArray &json, bool skipThoughts) {
        return GeminiRequests::candidateTexts(nlohmann::json::parse(json.toStdString()), skipThoughts);
    };
    // The flag marks a part as a thought. Skipping thoughts leaves only "answer"; otherwise both
    // parts come back in their order.
    const QByteArray mixed = FakeGeminiServer::candidateJson({{QStringLiteral("thinking"), true}, {QStringLiteral("answer"), false}});
    EXPECT_EQ(texts(mixed, true), QStringList{QStringLiteral("answer")});
    EXPECT_EQ(texts(mixed, false), (QStringList{QStringLiteral("thinking"), QStringLiteral("answer")}));
    // An answer made up of thoughts alone yields an empty list, while the next check shows that a
    // missing candidate yields no list at all. Callers can tell "nothing to show" from "no
    // answer".
    EXPECT_EQ(texts(FakeGeminiServer::candidateJson({{QStringLiteral("t"), true}}), true), QStringList{});
    EXPECT_FALSE(texts("{\"candidates\":[]}", false).has_value());
    // Parts without text are passed over, and only the first candidate is read, so the second
    // one's text must not be appended.
    EXPECT_EQ(texts("{\"candidates\":[{\"content\":{\"parts\":[{\"inlineData\":{}},{\"text\":\"a\"}]}},"
                    "{\"content\":{\"parts\":[{\"text\":\"second candidate\"}]}}]}", false),
              QStringList{QStringLiteral("a")});

    // One-shot, an empty candidate list is an invalid response. In a stream the same list is
    // harmless, because other events may carry the text.
    m_gemini.queueAnswer(FakeProviderAnswer::failing(200, "{\"candidates\":[]}"));
    const TextResult blocked = QCoro::waitFor(service().transcribe(tone(160), {}, {}, geminiConfig(), {}));
    EXPECT_EQ(errorAs<MultimodalServiceError>(blocked)->kind, Kind::invalidResponse);

    // The completion route skips thoughts, so the model's thinking never ends up in the completed
    // text.
    m_gemini.queueAnswer(FakeProviderAnswer::failing(200, mixed));
    const TextResult completed = QCoro::waitFor(service().completeText(
        QStringLiteral("m"), QStringLiteral("s"), geminiConfig().forRequestRole(ModelRole::language), {},
        QStringLiteral("postprocess"), {}));
    EXPECT_EQ(std::get<QString>(completed), QStringLiteral("answer"));
}

// OpenAI-compatible

TEST_F(DirectProviderTest, OpenAICompatibleBodiesAsParsedJson)
{
    // The data URL names no media type; the format is given in its own field instead. The audio
    // part comes before the instruction, and array order counts in the comparison.
    const QJsonObject userMessage{
        {"role", "user"},
        {"content", QJsonArray{QJsonObject{{"type", "input_audio"},
                                           {"input_audio", QJsonObject{{"data", "data:;base64,QUJD"}, {"format", "wav"}}}},
                               QJsonObject{{"type", "text"}, {"text", instruction()}}}}};
    // For a custom provider the streaming body has no stream_options, which this full comparison
    // would reveal.
    EXPECT_EQ(parsed(OpenAICompatibleRequests::transcriptionBody(openAIConfig(), std::nullopt, QStringLiteral("QUJD"), true)),
              (QJsonObject{{"model", "whisper-chat"},
                           {"messages", QJsonArray{userMessage}},
                           {"stream", true},
                           {"modalities", QJsonArray{"text"}}}));
    // stream_options needs both conditions: DashScope as the provider and a streaming request. The
    // two checks further down each take one of them away. A given prompt becomes a system message
    // ahead of the user message.
    const QJsonObject dashscope = parsed(OpenAICompatibleRequests::transcriptionBody(
        openAIConfig(MultimodalProvider::dashscope), QStringLiteral("sys"), QStringLiteral("QUJD"), true));
    EXPECT_EQ(dashscope.value("stream_options"), (QJsonObject{{"include_usage", true}}));
    EXPECT_EQ(dashscope.value("messages").toArray().at(0), (QJsonObject{{"role", "system"}, {"content", "sys"}}));
    EXPECT_FALSE(parsed(OpenAICompatibleRequests::transcriptionBody(openAIConfig(MultimodalProvider::dashscope), {},
                                                                    QStringLiteral("QUJD"), false))
                     .contains("stream_options"));
    EXPECT_FALSE(parsed(OpenAICompatibleRequests::transcriptionBody(openAIConfig(MultimodalProvider::openrouter), {},
                                                                    QStringLiteral("QUJD"), true))
                     .contains("stream_options"));
    // Completions are never streamed here: stream is sent as false, and modalities, which
    // transcription bodies carry, is left out.
    EXPECT_EQ(parsed(OpenAICompatibleRequests::completionBody(QStringLiteral("m"), QStringLiteral("s"),
                                                              openAIConfig().forRequestRole(ModelRole::language), std::nullopt)),
              (QJsonObject{{"model", "whisper-chat"},
                           {"messages", QJsonArray{QJsonObject{{"role", "system"}, {"content", "s"}},
                                                   QJsonObject{{"role", "user"}, {"content", "m"}}}},
                           {"stream", false}}));
    // A trailing slash on the base must not change the address, or a double slash would end up in
    // the path.
    EXPECT_EQ(OpenAICompatibleRequests::address(QStringLiteral("https://x.example/v1/")),
              OpenAICompatibleRequests::address(QStringLiteral("https://x.example/v1")));
}

TEST_F(DirectProviderTest, OpenAICompatibleStreamLogsAndCountsPieces)
{
    // The unreadable lines mixed into this answer add no piece and are not counted, so the log
    // still reports 2 chunks.
    m_openAI.setDefaultAnswer(FakeProviderAnswer::of(Fault::invalidJsonLines, {QStringLiteral("a"), QStringLiteral("b")}));
    const StreamRun run = openAIStream(openAIConfig(MultimodalProvider::openrouter, QStringLiteral("google/gemini-2.5-flash")));
    EXPECT_FALSE(run.error.has_value());
    EXPECT_EQ(run.pieces, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // The log uses the provider's display name when sending, and the generic "OpenAI-compatible"
    // for the stream's start and end.
    EXPECT_EQ(logMessages().mid(1),
              (QStringList{QStringLiteral("Starting OpenAI-compatible stream: model=google/gemini-2.5-flash"),
                           QStringLiteral("Sending POST to OpenRouter (google/gemini-2.5-flash)"),
                           QStringLiteral("HTTP response: 200"),
                           QStringLiteral("OpenAI-compatible stream finished, total chunks: 2")}));
    EXPECT_EQ(m_openAI.requests().value(0).header("Authorization"), "Bearer sk-test");
    EXPECT_TRUE(m_openAI.violations().isEmpty()) << m_openAI.violations().join('\n').toStdString();
}

TEST_F(DirectProviderTest, DoneInTheMiddleEndsTheStream)
{
    // Whatever follows the end marker is ignored, even when it is well-formed text: "two" is
    // neither delivered nor counted.
    m_openAI.setDefaultAnswer(FakeProviderAnswer::of(Fault::doneInMiddle, {QStringLiteral("one"), QStringLiteral("two")}));
    const StreamRun run = openAIStream(openAIConfig());
    EXPECT_EQ(run.pieces, QStringList{QStringLiteral("one")});
    EXPECT_TRUE(logMessages().contains(QStringLiteral("OpenAI-compatible stream finished, total chunks: 1")));
}

TEST_F(DirectProviderTest, RetryAfterAFailureBeforeAnyPiece)
{
    // The second argument is how many pieces go out before the connection drops. With 0 nothing
    // has reached the caller yet, which is the condition for a retry.
    m_openAI.queueAnswer(FakeProviderAnswer::dropping({QStringLiteral("lost")}, 0));
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("x"), QStringLiteral("y")}));
    // The stream is kept and not drained yet: the retry waits on the fake clock, which only this
    // test moves, so draining now would wait for a delay that never passes.
    TextDeltaStream stream = service().transcriptionStream(tone(1600), {}, {}, openAIConfig(), {});
    ASSERT_TRUE(m_openAI.server().waitForRequests(1));
    // Seeing the request arrive is not enough. The client must also have noticed the drop, or the
    // clock could be advanced before the retry wait has begun.
    waitForLogLines(QStringLiteral("OpenAI-compatible stream error: "));
    EXPECT_EQ(m_openAI.requests().size(), 1); // waiting 350 ms on the clock
    m_clock.advance(OpenAICompatibleRequests::kRetryDelay);
    const StreamRun run = drain(std::move(stream));
    EXPECT_FALSE(run.error.has_value());
    EXPECT_EQ(run.pieces, (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    const QStringList messages = logMessages();
    // The failure is logged with provider, model, host and a short class only. -1005 is the code
    // of a lost connection, the same failure that the mid-stream test sees as
    // networkConnectionLost.
    EXPECT_TRUE(messages.contains(QStringLiteral(
        "OpenAI-compatible stream error: provider=custom model=whisper-chat host=127.0.0.1 class=network_-1005")));
    EXPECT_TRUE(messages.contains(QStringLiteral("Retry OpenAI-compatible stream once after network_-1005")));
    EXPECT_EQ(messages.last(), QStringLiteral("OpenAI-compatible retry stream finished, total chunks: 2"));
    // Only the first attempt writes the "Sending" line; the retry is recognised by its own lines.
    // That the second request went out is shown by the samples received twice.
    EXPECT_EQ(messages.filter(QStringLiteral("Sending POST to ")).size(), 1);
    EXPECT_EQ(m_openAI.receivedSamples().size(), 2);
}

TEST_F(DirectProviderTest, MidStreamFailureIsReportedWithoutRepeatingText)
{
    // Three of the four pieces go out before the drop.
    m_openAI.queueAnswer(FakeProviderAnswer::dropping({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                                       QStringLiteral("d")},
                                                      3));
    const StreamRun run = openAIStream(openAIConfig());
    EXPECT_EQ(run.pieces, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    const auto *networkError = errorAs<NetworkRequestError>(run.error);
    ASSERT_NE(networkError, nullptr);
    EXPECT_EQ(networkError->code, NetworkErrorCode::networkConnectionLost);
    // Once text has been handed on, a second attempt would start over and repeat it, so the error
    // is reported instead and no further request is made.
    EXPECT_EQ(m_openAI.requests().size(), 1);
    EXPECT_TRUE(logMessages().filter(QStringLiteral("Retry OpenAI-compatible")).isEmpty());
}

TEST_F(DirectProviderTest, RetryFailuresBecome599ButARateLimitStaysOne)
{
    // time-out, then 401 on the retry
    m_openAI.queueAnswer(FakeProviderAnswer::of(Fault::hold));
    m_openAI.queueAnswer(FakeProviderAnswer::failing(401, "{\"error\":\"bad key\"}"));
    TextDeltaStream timedOut = service().transcriptionStream(tone(1600), {}, {}, openAIConfig(), {});
    ASSERT_TRUE(m_openAI.server().waitForRequests(1));
    // The held request gets no answer, so it is the clock reaching 60 seconds that ends the first
    // attempt.
    m_clock.advance(std::chrono::seconds(60));
    waitForLogLines(QStringLiteral("OpenAI-compatible stream error: "));
    m_clock.advance(OpenAICompatibleRequests::kRetryDelay);
    const StreamRun afterTimeout = drain(std::move(timedOut));
    ASSERT_NE(httpError(afterTimeout.error), nullptr);
    // A failure on the retry is reported as 599 with a text for the user, built here from the 401.
    // Compare a 401 on the first attempt, which keeps its own status and body.
    EXPECT_EQ(httpError(afterTimeout.error)->statusCode, 599);
    EXPECT_EQ(httpError(afterTimeout.error)->message,
              networkFailureText::customProviderFailureText(MultimodalServiceError::httpError(401, {})));
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Retry OpenAI-compatible stream once after timeout")));
    EXPECT_EQ(logMessages().last(), QStringLiteral("OpenAI-compatible retry failed: class=unknown"));
    EXPECT_FALSE(httpError(afterTimeout.error)->networkCause) << "the retry was answered: no time-out to tell";

    // refused, then 429 with an HTTP date on the retry
    m_openAI.queueAnswer(FakeProviderAnswer::dropping({QStringLiteral("lost")}, 0));
    // Retry-After may be a date instead of seconds. It is then measured against the fake clock,
    // not the machine's, which makes the remaining time predictable.
    m_openAI.queueAnswer(FakeProviderAnswer::failing(429, "", {{"Retry-After", "Sat, 31 Jan 2026 09:02:00 GMT"}}));
    TextDeltaStream limited = service().transcriptionStream(tone(1600), {}, {}, openAIConfig(), {});
    // Counts over the whole test: the first stream made two requests, so the third is this
    // stream's first attempt.
    ASSERT_TRUE(m_openAI.server().waitForRequests(3));
    // The earlier stream has already logged one such line, so it takes the second to show that
    // this attempt has failed.
    waitForLogLines(QStringLiteral("OpenAI-compatible stream error: "), 2);
    m_clock.advance(OpenAICompatibleRequests::kRetryDelay);
    const StreamRun afterLimit = drain(std::move(limited));
    // Unlike the 401 above, a 429 on the retry keeps its type, so the caller still learns how long
    // to wait.
    const auto *rateLimit = errorAs<AccelerationRateLimit>(afterLimit.error);
    ASSERT_NE(rateLimit, nullptr);
    ASSERT_TRUE(rateLimit->retryAfterSeconds.has_value());
    // The clock has moved 60.7 s since 09:00:00 in this test.
    EXPECT_NEAR(*rateLimit->retryAfterSeconds, 120.0 - 60.7, 0.01);
}

TEST_F(DirectProviderTest, FirstAttemptHttpErrorsAreNotRetried)
{
    // An HTTP status is an answer, so sending the same request again is pointless; only one
    // request may arrive. The 2000 byte body is cut to 300 characters.
    m_openAI.queueAnswer(FakeProviderAnswer::failing(401, QByteArray(2000, 'e')));
    const StreamRun unauthorized = openAIStream(openAIConfig());
    ASSERT_NE(httpError(unauthorized.error), nullptr);
    EXPECT_EQ(httpError(unauthorized.error)->statusCode, 401);
    EXPECT_EQ(httpError(unauthorized.error)->message, QString(300, u'e'));
    EXPECT_EQ(m_openAI.requests().size(), 1);

    // Line breaks are taken out of the message, not replaced by a space: "a\nb" becomes "ab".
    m_openAI.queueAnswer(FakeProviderAnswer::failing(503, "a\nb"));
    EXPECT_EQ(httpError(openAIStream(openAIConfig()).error)->message, QStringLiteral("ab"));
}

TEST_F(DirectProviderTest, CancellingDuringTheRetryWaitSendsNothingMore)
{
    m_openAI.queueAnswer(FakeProviderAnswer::dropping({QStringLiteral("lost")}, 0));
    {
        // Leaving this block destroys the stream while it waits for the retry, and that is the
        // cancellation under test.
        TextDeltaStream stream = service().transcriptionStream(tone(1600), {}, {}, openAIConfig(), {});
        ASSERT_TRUE(m_openAI.server().waitForRequests(1));
        waitForLogLines(QStringLiteral("OpenAI-compatible stream error: "));
    }
    // Lets the cancellation run its course before the clock moves; otherwise the delay could run
    // out first and the retry would be sent.
    spinEventLoop();
    // A full second is well past the 350 ms delay, so a retry still pending would now go out. The
    // next spin gives it the chance to.
    m_clock.advance(std::chrono::seconds(1));
    spinEventLoop();
    EXPECT_EQ(m_openAI.requests().size(), 1);
    // The cancelled wait is logged as a failed retry, although no second request was made.
    EXPECT_EQ(logMessages().last(), QStringLiteral("OpenAI-compatible retry failed: class=unknown"));
}

TEST_F(DirectProviderTest, SameOriginRedirectIsFollowedToTheAnswer)
{
    // The path differs but scheme, host and port stay the same, which makes this the same origin.
    const QByteArray moved = m_openAI.baseUrl().toUtf8() + "/v2/chat/completions";
    m_openAI.queueAnswer(FakeProviderAnswer::failing(307, "moved", {{"Location", moved}}));
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("Hel"), QStringLiteral("lo")}));
    const StreamRun run = openAIStream(openAIConfig());
    // The message after << is built only when the check fails, so the error is dereferenced only
    // when there is one.
    EXPECT_FALSE(run.error.has_value()) << cloudRequestError::debugDescription(*run.error).toStdString();
    EXPECT_EQ(run.pieces, (QStringList{QStringLiteral("Hel"), QStringLiteral("lo")}));
    ASSERT_EQ(m_openAI.requests().size(), 2);
    EXPECT_EQ(m_openAI.requests().at(1).decodedPath(), QStringLiteral("/v2/chat/completions"));
    EXPECT_EQ(m_openAI.receivedSamples().size(), 2) << "a 307 sends the same body again";

    // The same rule for a one-shot call, this time with a relative Location that has to be
    // resolved against the address of the request.
    m_openAI.queueAnswer(FakeProviderAnswer::failing(308, "", {{"Location", "/v3/chat/completions"}}));
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("answer")}));
    const TextResult completed = QCoro::waitFor(service().completeText(
        QStringLiteral("m"), QStringLiteral("s"), openAIConfig().forRequestRole(ModelRole::language), {},
        QStringLiteral("postprocess"), {}));
    EXPECT_EQ(std::get<QString>(completed), QStringLiteral("answer"));
}

TEST_F(DirectProviderTest, RedirectToAnotherOriginNeverSeesTheKey)
{
    // A second server on the same machine listens on its own port, and a different port is already
    // a different origin.
    FakeHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    // Answers successfully on purpose: were the redirect followed, the stream would end without an
    // error and the status checks below would fail.
    elsewhere.setHandler([](const FakeHttpRequest &) {
        return FakeHttpAction::respond({200, {{"Content-Type", "text/event-stream"}}, "data: [DONE]\n\n"});
    });
    const QByteArray target = elsewhere.baseUrl().toUtf8() + "/v1/chat/completions";
    m_openAI.queueAnswer(FakeProviderAnswer::failing(307, "", {{"Location", target}}));
    const StreamRun streamed = openAIStream(openAIConfig());
    // The one-shot call gets a 302 where the stream got a 307, so the rule is tested on two
    // redirect codes.
    m_openAI.queueAnswer(FakeProviderAnswer::failing(302, "", {{"Location", target}}));
    const TextResult completed = QCoro::waitFor(service().completeText(
        QStringLiteral("m"), QStringLiteral("s"), openAIConfig().forRequestRole(ModelRole::language), {},
        QStringLiteral("postprocess"), {}));
    // Gives a stray request time to arrive before the recorded ones are looked at.
    spinEventLoop();

    // Passes when nothing was recorded; if something was, no header of it may contain the key.
    for (const FakeHttpRequest &request : elsewhere.requests()) {
        for (const auto &[name, value] : request.headers)
            EXPECT_FALSE(value.contains("sk-test")) << name.toStdString();
    }
    // The redirect is the answer.
    ASSERT_NE(httpError(streamed.error), nullptr);
    EXPECT_EQ(httpError(streamed.error)->statusCode, 307);
    ASSERT_NE(errorAs<MultimodalServiceError>(completed), nullptr);
    EXPECT_EQ(errorAs<MultimodalServiceError>(completed)->statusCode, 302);
}

TEST_F(DirectProviderTest, OneShotStatusRules)
{
    const auto complete = [this](std::optional<VoiceCommandProcessingMode> mode) {
        return QCoro::waitFor(service().completeText(QStringLiteral("m"), QStringLiteral("s"),
                                                     openAIConfig().forRequestRole(ModelRole::language), mode,
                                                     QStringLiteral("postprocess"), {}));
    };
    // Turns text and errors alike into one string, so that a single comparison checks both the
    // kind of result and its details.
    const auto described = [](const TextResult &result) {
        if (const auto *text = std::get_if<QString>(&result))
            return QStringLiteral("text: ") + *text;
        return cloudRequestError::debugDescription(std::get<CloudRequestError>(result));
    };
    // A default answer, since the three calls below all need it. Only quality mode asks for
    // reasoning, so only there does a 400 that names a thinking option mean that reasoning is
    // unavailable; with speed or no mode the same body stays a plain HTTP error.
    m_openAI.setDefaultAnswer(FakeProviderAnswer::failing(400, "{\"error\":\"unknown field THINKING_BUDGET\"}"));
    EXPECT_EQ(described(complete(VoiceCommandProcessingMode::quality)),
              QStringLiteral("VoiceCommandProcessingError.reasoningUnavailable"));
    const QString badRequest = QStringLiteral("httpError(statusCode: 400, message: {\"error\":\"unknown field THINKING_BUDGET\"})");
    EXPECT_EQ(described(complete(VoiceCommandProcessingMode::speed)), badRequest);
    EXPECT_EQ(described(complete(std::nullopt)), badRequest);

    m_openAI.setDefaultAnswer(FakeProviderAnswer::failing(401, ""));
    EXPECT_EQ(described(complete(std::nullopt)), QStringLiteral("httpError(statusCode: 401, message: )"));
    // An error body that is not valid UTF-8 is dropped whole, leaving an empty message. That
    // differs from answers, where a bad byte is replaced and the rest is kept.
    m_openAI.setDefaultAnswer(FakeProviderAnswer::failing(500, "\xff\xfe broken"));
    EXPECT_EQ(described(complete(std::nullopt)), QStringLiteral("httpError(statusCode: 500, message: )"));
    // Valid JSON of the wrong shape: the status is fine, but there is no text to be found in an
    // array.
    m_openAI.setDefaultAnswer(FakeProviderAnswer::failing(200, "[1]"));
    EXPECT_EQ(described(complete(std::nullopt)), QStringLiteral("MultimodalServiceError.invalid_response"));
    // A negative delay is raised to 0, so a caller never has to wait for a time below zero.
    m_openAI.setDefaultAnswer(FakeProviderAnswer::failing(429, "", {{"Retry-After", "-3"}}));
    EXPECT_EQ(described(complete(std::nullopt)), QStringLiteral("AccelerationRateLimit(retryAfter: 0)"));
}

TEST(ReasoningRejectionTest, StatusAndWords)
{
    // Both halves are needed: status 400 or 422, and a reasoning word in the body, matched
    // whatever its case. The last two checks each break one half: the right word with status 500,
    // and status 400 over an unrelated option.
    EXPECT_TRUE(directProvider::isReasoningOptionRejection(400, QStringLiteral("bad Enable_Thinking")));
    EXPECT_TRUE(directProvider::isReasoningOptionRejection(422, QStringLiteral("thinkingConfig not allowed")));
    EXPECT_TRUE(directProvider::isReasoningOptionRejection(400, QStringLiteral("REASONING")));
    EXPECT_FALSE(directProvider::isReasoningOptionRejection(500, QStringLiteral("reasoning")));
    EXPECT_FALSE(directProvider::isReasoningOptionRejection(400, QStringLiteral("temperature")));
}

TEST(RateLimitTest, RetryAfterForms)
{
    // Passed in explicitly, so the date forms below give exact results that do not depend on when
    // the test runs.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-01-31T09:00:00Z"), Qt::ISODate);
    // Only a 429 makes a rate limit; with another status the header is ignored and nothing is
    // returned.
    EXPECT_FALSE(AccelerationRateLimit::fromResponse(503, "5", now).has_value());
    EXPECT_EQ(AccelerationRateLimit::fromResponse(429, "5", now)->retryAfterSeconds, 5.0);
    EXPECT_EQ(AccelerationRateLimit::fromResponse(429, "2.5", now)->retryAfterSeconds, 2.5);
    EXPECT_EQ(AccelerationRateLimit::fromResponse(429, "Sat, 31 Jan 2026 09:00:42 GMT", now)->retryAfterSeconds, 42.0);
    // This date is an hour before now. The wait becomes 0 instead of -3600 seconds.
    EXPECT_EQ(AccelerationRateLimit::fromResponse(429, "Sat, 31 Jan 2026 08:00:00 GMT", now)->retryAfterSeconds, 0.0);
    // A header that cannot be read, or is empty, still gives a rate limit, only without a delay.
    // Callers must therefore check retryAfterSeconds before using it.
    EXPECT_FALSE(AccelerationRateLimit::fromResponse(429, "soon", now)->retryAfterSeconds.has_value());
    EXPECT_FALSE(AccelerationRateLimit::fromResponse(429, "", now)->retryAfterSeconds.has_value());
}

} // namespace
