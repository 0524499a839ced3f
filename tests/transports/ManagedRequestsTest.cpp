/*
 * Runs the cloud client's managed route against a fake backend and checks both directions: the
 * request bytes that go up, and how each scripted answer turns into text pieces, a typed error or
 * a reason for an empty result. A test that sends requests first scripts a POST route, then waits
 * for the request to end and reads what the backend recorded. The recorded requests, the refresh
 * count and the log add up over one test, so later checks expect running totals. The address and
 * body tests at the end call the request builders directly and send nothing.
 */
#include "CloudClientFixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <nlohmann/json.hpp>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

using Kind = MultimodalServiceError::Kind;
using Answer = FakeManagedBackend::Answer;

class ManagedRequestsTest : public CloudClientFixture {
protected:
    // Gives one fixed answer to each POST on this path; the lambda keeps its own copy. Setting the
    // same path again puts a new answer in place, which is how one test walks through several
    // answers.
    void route(const char *path, Answer answer)
    {
        m_backend.setRoute("POST", QString::fromLatin1(path), [answer](const FakeHttpRequest &) { return answer; });
    }

    // Runs one streamed transcription to its end and returns its pieces, error and empty reason
    // together. Called with no arguments it sends neither prompt nor hot words, so the body falls
    // back to its empty defaults.
    StreamRun stream(std::optional<QString> prompt = {}, QStringList hotWords = {}, RequestContext context = {})
    {
        return drain(service().transcriptionStream(tone(3200), std::move(prompt), std::move(hotWords), managedConfig(),
                                                   context));
    }

    // The caret ties the match to the start of a message, so one that merely quotes the phrase
    // further in is not counted. The count covers the whole test: a second failure is expected to
    // raise it from 1 to 2.
    int streamErrorLines() const
    {
        return int(logMessages().filter(QRegularExpression(QStringLiteral("^BFF stream error: "))).size());
    }
};

TEST_F(ManagedRequestsTest, EventGrammarHandsOnDeltasUntilDone)
{
    // Text counts only under a delta event. The first data line has no event yet and is skipped;
    // "Hel" and "lo" both pass, because the carriage return is stripped and the blank line does
    // not end the event. Broken JSON, a text that is a number and "data:" without its space are
    // skipped without failing the stream. Data under a real error event yields neither a piece nor
    // an error here, and nothing after done is read.
    route("/v1/audio/transcriptions/stream",
          {200, "data: {\"text\":\"before any event\"}\n"
                "event: delta\n"
                "data: {\"text\":\"Hel\"}\r\n"
                "\n"
                "data: {\"text\":\"lo\"}\n"
                "data: not json\n"
                "data: {\"text\":7}\n"
                "data:{\"text\":\"no space\"}\n"
                "event:error\n" // no space: the event stays delta
                "data: {\"text\":\"\"}\n"
                "event: error\n"
                "data: {\"text\":\"error event\"}\n"
                "event: done\n"
                "data: {}\n"
                "event: delta\n"
                "data: {\"text\":\"after done\"}\n"});
    const StreamRun run = stream();
    EXPECT_FALSE(run.error.has_value());
    // The third piece is the empty text that follows the unrecognised "event:error" line: an empty
    // delta is handed on as a piece, not dropped.
    EXPECT_EQ(run.pieces, (QStringList{QStringLiteral("Hel"), QStringLiteral("lo"), QString()}));
    // One refresh follows a stream that ended well; the refused streams further down expect none.
    EXPECT_EQ(m_refreshCount, 1);
    EXPECT_TRUE(m_backend.violations().isEmpty()) << m_backend.violations().join('\n').toStdString();
    ASSERT_EQ(m_backend.received().size(), 1);
    EXPECT_TRUE(m_backend.received().value(0).rejection.isEmpty());
}

TEST_F(ManagedRequestsTest, TranscriptionBodyHasSortedKeysAndEmptyDefaults)
{
    // The answer does not matter here, so an empty 200 will do and both results are dropped; only
    // the recorded bodies are checked.
    route("/v1/audio/transcriptions/stream", {200, ""});
    stream();
    stream(QStringLiteral("Be brief"), {QStringLiteral("Talvenor"), QStringLiteral("Qt")});
    ASSERT_EQ(m_backend.received().size(), 2);
    const QByteArray first = m_backend.received().value(0).request.body;
    // The raw bytes are compared because parsing into a QJsonObject would lose the order of the
    // keys. The start and the end together pin the alphabetical order, and show that a missing
    // prompt and missing hot words are sent as "" and [] instead of being left out.
    EXPECT_TRUE(first.startsWith("{\"audioBase64\":\"")) << first.left(40).toStdString();
    EXPECT_TRUE(first.endsWith(",\"audioFormat\":\"wav\",\"hotwords\":[],\"systemPrompt\":\"\"}"));
    const QJsonObject second = QJsonDocument::fromJson(m_backend.received().value(1).request.body).object();
    EXPECT_EQ(second.value("hotwords").toArray(), (QJsonArray{"Talvenor", "Qt"}));
    EXPECT_EQ(second.value("systemPrompt").toString(), QStringLiteral("Be brief"));
    // The audio must decode to the very bytes of a local WAV encoding; this relies on tone giving
    // the same samples on each call.
    EXPECT_EQ(QByteArray::fromBase64(second.value("audioBase64").toString().toLatin1()),
              EncodedAudio::wavData(tone(3200)));
    EXPECT_EQ(m_backend.received().value(0).request.decodedPath(), QStringLiteral("/v1/audio/transcriptions/stream"));
}

TEST_F(ManagedRequestsTest, StreamFailuresAreTypedAndLoggedOnce)
{
    route("/v1/audio/transcriptions/stream", {402, "{\"error\":\"QUOTA_EXHAUSTED\",\"message\":\"used up\"}"});
    EXPECT_EQ(serviceErrorKind(stream().error), Kind::managedQuotaExhausted);
    EXPECT_EQ(streamErrorLines(), 1);

    // Fault::none is spelled out only to reach the header list behind it. The header's "5" must
    // arrive as 5.0 seconds in the typed error.
    route("/v1/audio/transcriptions/stream", {429, "{\"error\":\"SLOW_DOWN\"}", Answer::Fault::none, {{"Retry-After", "5"}}});
    const StreamRun limited = stream();
    ASSERT_NE(errorAs<AccelerationRateLimit>(limited.error), nullptr);
    EXPECT_EQ(errorAs<AccelerationRateLimit>(limited.error)->retryAfterSeconds, 5.0);
    EXPECT_EQ(streamErrorLines(), 2);
    // Neither refused stream may refresh the allowance.
    EXPECT_EQ(m_refreshCount, 0);
}

// The backend spends a nonce on receipt, so a signed request must never be sent twice: when the
// connection drops after the request went out, the request fails as a network error.
TEST_F(ManagedRequestsTest, ASignedRequestIsNeverResentAfterADroppedConnection)
{
    // The answered request leaves an open connection behind. A connection that dies on reuse is
    // the case in which an HTTP stack may resend by itself, so without this warm-up the test would
    // prove much less.
    route("/v1/audio/transcriptions", {200, "{\"text\":\"warm\"}"});
    ASSERT_TRUE(std::holds_alternative<QString>(QCoro::waitFor(service().transcribe(tone(800), {}, {}, managedConfig(), {}))));

    // The same kept-alive connection carries the next request, and the server drops it.
    for (const char *path : {"/v1/audio/transcriptions", "/v1/audio/transcriptions/stream"}) {
        // The backend's list still holds the earlier requests, so the check below is for exactly
        // one more than this.
        const qsizetype before = m_backend.received().size();
        route(path, {200, "", Answer::Fault::dropConnection});
        // The stream reports its failure in the run, the one-shot call as the error side of its
        // result. If that call returned text after all, std::get would throw and the test would
        // fail.
        const std::optional<CloudRequestError> error =
            QString::fromLatin1(path).endsWith(QLatin1String("stream"))
                ? stream().error
                : std::get<CloudRequestError>(QCoro::waitFor(service().transcribe(tone(800), {}, {}, managedConfig(), {})));
        // Gives a resent request time to reach the backend; counting straight away could miss it.
        spinEventLoop();
        ASSERT_NE(errorAs<NetworkRequestError>(error), nullptr) << path;
        EXPECT_EQ(errorAs<NetworkRequestError>(error)->code, NetworkErrorCode::networkConnectionLost) << path;
        ASSERT_EQ(m_backend.received().size(), before + 1) << path << ": the request was sent again";
        EXPECT_TRUE(m_backend.received().last().rejection.isEmpty());
    }
}

TEST_F(ManagedRequestsTest, SigningFailureEndsTheStreamWithTheSigningError)
{
    m_backend.setPublicKey({}); // irrelevant: nothing must be sent
    // The signing key depends on this store, so the request fails while it is being signed. The
    // empty list of received requests below confirms that it stopped before the network.
    m_keychain.setFailure(CredentialError{CredentialFailure::other, QStringLiteral("locked")});
    route("/v1/audio/transcriptions/stream", {200, ""});
    const StreamRun run = stream();
    ASSERT_NE(errorAs<ManagedBFFError>(run.error), nullptr);
    EXPECT_EQ(errorAs<ManagedBFFError>(run.error)->kind, ManagedBFFError::Kind::signing);
    EXPECT_TRUE(m_backend.received().isEmpty());
}

TEST_F(ManagedRequestsTest, OneShotTranscriptionRefreshesOnlyOutsideAScheduledTimeOut)
{
    route("/v1/audio/transcriptions", {200, "{\"text\":\" spaced \"}"});
    const TextResult plain = QCoro::waitFor(service().transcribe(tone(800), {}, {}, managedConfig(), {}));
    // The surrounding spaces survive: the transport hands the text on untrimmed.
    EXPECT_EQ(std::get<QString>(plain), QStringLiteral(" spaced "));
    EXPECT_EQ(m_refreshCount, 1);

    RequestContext scheduled;
    // Setting a time-out is all that sets this request apart from the one before. The count
    // staying at 1 shows that it did not refresh.
    scheduled.timeoutOverride = std::chrono::seconds(12);
    QCoro::waitFor(service().transcribe(tone(800), {}, {}, managedConfig(), scheduled));
    EXPECT_EQ(m_refreshCount, 1);

    // An array is valid JSON without a text field and reads as empty text, whereas bytes that do
    // not parse give a JsonCodingError.
    route("/v1/audio/transcriptions", {200, "[\"no object\"]"});
    EXPECT_EQ(std::get<QString>(QCoro::waitFor(service().transcribe(tone(800), {}, {}, managedConfig(), {}))), QString());
    route("/v1/audio/transcriptions", {200, "not json"});
    EXPECT_NE(errorAs<JsonCodingError>(QCoro::waitFor(service().transcribe(tone(800), {}, {}, managedConfig(), {}))),
              nullptr);
}

// The stream's rules skip every line that is not a delta: ten megabytes of such lines under 200
// are an empty result, which says why. A byte that is not UTF-8 costs only itself, streamed and
// one-shot; an answer that is not JSON still fails as one.
TEST_F(ManagedRequestsTest, AnswersThatAreNotAnswersSayWhyAndABadByteCostsOnlyItself)
{
    const QString replaced = QStringLiteral("good \uFFFD words");
    // Nothing readable came, yet this is no failure: the error stays empty and the explanation
    // travels in emptyReason, so a caller has to look at both.
    route("/v1/audio/transcriptions/stream", {200, tenMegabytesOfGarbage()});
    const StreamRun unreadable = stream();
    EXPECT_TRUE(unreadable.pieces.isEmpty());
    EXPECT_FALSE(unreadable.error.has_value());
    EXPECT_EQ(serviceErrorKind(unreadable.emptyReason), Kind::invalidResponse);

    // One readable delta with empty text is enough to tell silence from garbage: the list holds
    // one empty piece and no reason is given.
    route("/v1/audio/transcriptions/stream", {200, "event: delta\ndata: {\"text\":\"\"}\nevent: done\ndata: {}\n"});
    const StreamRun silent = stream();
    EXPECT_EQ(silent.pieces, QStringList{QString()});
    EXPECT_FALSE(silent.emptyReason.has_value()) << "nothing was said, and the answer says so readably";

    // The single byte 0xFF becomes one U+FFFD and the words around it stay. The space after \xff
    // also ends the escape in the literal; a hex digit there would be read as part of it.
    route("/v1/audio/transcriptions/stream",
          {200, "event: delta\ndata: {\"text\":\"good \xff words\"}\ndata: {\"text\":\" and more\"}\nevent: done\ndata: {}\n"});
    const StreamRun badByte = stream();
    EXPECT_EQ(badByte.pieces, (QStringList{replaced, QStringLiteral(" and more")}));
    EXPECT_FALSE(badByte.emptyReason.has_value());

    route("/v1/audio/transcriptions", {200, "{\"text\":\"good \xff words\"}"});
    EXPECT_EQ(QCoro::waitFor(service().transcribe(tone(800), {}, {}, managedConfig(), {})), TextResult(replaced));
    // The bytes that a stream skips line by line fail here, because the one-shot answer is parsed
    // as one JSON document.
    route("/v1/audio/transcriptions", {200, tenMegabytesOfGarbage()});
    EXPECT_NE(errorAs<JsonCodingError>(QCoro::waitFor(service().transcribe(tone(800), {}, {}, managedConfig(), {}))),
              nullptr);
}

TEST_F(ManagedRequestsTest, TextCompletionModesAndTheQualityCheck)
{
    // Only the mode varies between the calls; the message, prompt and operation stay fixed so that
    // the whole body can be compared.
    const auto complete = [this](std::optional<VoiceCommandProcessingMode> mode) {
        return QCoro::waitFor(service().completeText(QStringLiteral("msg"), QStringLiteral("sys"), managedConfig(),
                                                     mode, QStringLiteral("postprocess"), {}));
    };
    route("/v1/text/completions", {200, "{\"text\":\"answer\"}"});
    EXPECT_EQ(std::get<QString>(complete(std::nullopt)), QStringLiteral("answer"));
    // With no mode given, the request still names one: "speed".
    EXPECT_EQ(QJsonDocument::fromJson(m_backend.received().last().request.body).object(),
              (QJsonObject{{"message", "msg"}, {"systemPrompt", "sys"}, {"operation", "postprocess"},
                           {"processingMode", "speed"}}));
    EXPECT_EQ(std::get<QString>(complete(VoiceCommandProcessingMode::speed)), QStringLiteral("answer"));
    // The same answer that satisfied speed is refused for quality, because it does not state that
    // quality was used. The check works on the answer, not up front: the request did go out,
    // marked "quality".
    const TextResult refused = complete(VoiceCommandProcessingMode::quality);
    ASSERT_NE(errorAs<VoiceCommandProcessingError>(refused), nullptr);
    EXPECT_EQ(*errorAs<VoiceCommandProcessingError>(refused), VoiceCommandProcessingError::managedQualityUnavailable);
    EXPECT_EQ(QJsonDocument::fromJson(m_backend.received().last().request.body).object().value("processingMode"),
              QStringLiteral("quality"));

    route("/v1/text/completions", {200, "{\"text\":\"deep\",\"processingMode\":\"quality\"}"});
    EXPECT_EQ(std::get<QString>(complete(VoiceCommandProcessingMode::quality)), QStringLiteral("deep"));
    // Without a mode, an answer that is no object reads as empty text. Under quality the same
    // answer is an error, since it cannot confirm the mode.
    route("/v1/text/completions", {200, "[1]"});
    EXPECT_EQ(std::get<QString>(complete(std::nullopt)), QString());
    EXPECT_NE(errorAs<VoiceCommandProcessingError>(complete(VoiceCommandProcessingMode::quality)), nullptr);
    EXPECT_EQ(m_refreshCount, 0); // a completion never refreshes the allowance
}

TEST_F(ManagedRequestsTest, TrailingSlashOfTheBaseAddressIsIgnored)
{
    EXPECT_EQ(ManagedRequests::address(QStringLiteral("https://bff.example/"), ManagedRequests::kCompletionPath),
              ManagedRequests::address(QStringLiteral("https://bff.example"), ManagedRequests::kCompletionPath));
    // Both trailing slashes go, leaving the path's own slash as the only one at the joint.
    EXPECT_EQ(ManagedRequests::address(QStringLiteral("https://bff.example//"), ManagedRequests::kStreamPath),
              QStringLiteral("https://bff.example/v1/audio/transcriptions/stream"));
}

// The transcription body is written without passing the audio through the serializer; it stays
// the serializer's text to the byte, whatever the prompt and the hot words hold.
struct TranscriptionBodyCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    QByteArray audio;
    AudioRequestFormat format;
    QStringList hotWords;
    std::optional<QString> prompt;
};

class TranscriptionBodyTextTest : public ::testing::TestWithParam<TranscriptionBodyCase> {};

TEST_P(TranscriptionBodyTextTest, IsTheSerializersText)
{
    const TranscriptionBodyCase &test = GetParam();
    nlohmann::json words = nlohmann::json::array();
    for (const QString &word : test.hotWords)
        words.push_back(word.toStdString());
    // A nlohmann::json object keeps its keys sorted, so dump() writes them alphabetically and
    // without spaces whatever order they are listed in here. By default it throws on invalid
    // UTF-8, so the conversion from QString has to yield valid text even for a lone surrogate.
    const nlohmann::json reference = {{"audioBase64", test.audio.toBase64().toStdString()},
                                      {"audioFormat", audioRequestFormat::rawValue(test.format).toStdString()},
                                      {"hotwords", std::move(words)},
                                      {"systemPrompt", test.prompt.value_or(QString()).toStdString()}};
    EncodedAudio audio;
    audio.data = test.audio;
    audio.format = test.format;
    EXPECT_EQ(ManagedRequests::transcriptionBody(audio, test.hotWords, test.prompt).toStdString(), reference.dump());
}

// The explicit lengths keep the zero byte inside the string: the control character prompt has 14
// characters up to and including \x00, plus "end", which makes 17. Its literal is split because
// the "e" of "end" is a hex digit and would otherwise join the \x00 escape.
INSTANTIATE_TEST_SUITE_P(
    Bodies, TranscriptionBodyTextTest,
    ::testing::Values(
        TranscriptionBodyCase{"NothingButAudio", EncodedAudio::wavData(std::vector<float>(3200, 0.25f)), AudioRequestFormat::wav, {},
                              std::nullopt},
        TranscriptionBodyCase{"NoAudioAtAll", {}, AudioRequestFormat::wav, {}, QString()},
        // 1 and 2 bytes past a multiple of three: the base64 ends in padding.
        TranscriptionBodyCase{"PaddedAudio", QByteArray("\x00\xff\x10\x7f", 4), AudioRequestFormat::m4a,
                              {QString()}, QStringLiteral("x")},
        TranscriptionBodyCase{"QuotesAndBackslashes", QByteArray("ab", 2), AudioRequestFormat::wav,
                              {QStringLiteral(R"("quoted")"), QStringLiteral(R"(C:\path\)")},
                              QStringLiteral(R"(Say "\n" as \ and / as /)")},
        TranscriptionBodyCase{"ControlCharacters", QByteArray("abc"), AudioRequestFormat::wav,
                              {QString::fromLatin1("tab\there", 8), QString::fromLatin1("\x01\x1f\x7f", 3)},
                              QString::fromLatin1("line\nfeed\r\n\b\f\x00" "end", 17)},
        TranscriptionBodyCase{"NonAscii", QByteArray("abcd"), AudioRequestFormat::m4a,
                              {QStringLiteral("語音輸入"), QStringLiteral("Zürich"), QStringLiteral("🎙️")},
                              QStringLiteral("Réponds en français — « merci » \u2028\u2029")},
        TranscriptionBodyCase{"LoneSurrogate", QByteArray("a"), AudioRequestFormat::wav,
                              {QString(QChar(0xd800))}, QString(QChar(0xdc00)) + QStringLiteral("x")}),
    [](const ::testing::TestParamInfo<TranscriptionBodyCase> &info) { return std::string(info.param.name); });

} // namespace
