// DashScope's native recognition and the realtime key check against the fake DashScope server.
#include "CloudClientFixture.h"

#include <QJsonArray>

#include <cmath>

using namespace talvenor;
using namespace talvenor::testing;
namespace support = talvenor::dashScopeASRSupport;

namespace {

// Extra headers are appended to the ones the JSON response already has, which is how a Retry-After
// reaches an answer whose status is under test.
FakeHttpAction reply(int status, QByteArray body, HeaderList headers = {})
{
    FakeHttpResponse response = FakeHttpResponse::json(status, std::move(body));
    response.headers.append(headers);
    return FakeHttpAction::respond(std::move(response));
}

class DashScopeNativeRecognitionTest : public CloudClientFixture {
protected:
    // The tests compare this model name with the one in the request body and in the log line, so a
    // change here must be made there too.
    MultimodalConfig nativeConfig() const
    {
        return openAIConfig(MultimodalProvider::dashscope, QStringLiteral("qwen-audio-3.0-asr-flash"));
    }

    // Blocks on an event loop until the task finishes, so a test queues its answer first and then
    // gets a plain result. acceptsEmpty defaults to false, so a blank transcript counts as an
    // invalid answer unless a test asks otherwise.
    TextResult transcribe(DashScopeASRAudioPayload payload, QStringList hotWords = {}, bool acceptsEmpty = false)
    {
        return QCoro::waitFor(service().dashScopeNative().transcribe(std::move(payload), std::move(hotWords),
                                                                     acceptsEmpty, nativeConfig(), {}));
    }

    // The expected requests depend on these values: "audio-bytes" is YXVkaW8tYnl0ZXM= in base64,
    // the format shows up both in the data URL and in the parameters, and 2.5 seconds is well
    // under the 300 second limit.
    static DashScopeASRAudioPayload payload(const QString &format = QStringLiteral("m4a"))
    {
        return {QByteArray("audio-bytes"), format, 16000, 2.5};
    }
};

TEST(DashScopeASRSupport, DurationIsTestedBeforeSize)
{
    const qsizetype limit = support::kMaximumDataBytes;
    // 10 * 1024 * 1024: the limit is counted in binary megabytes and applies to the raw audio,
    // before base64 makes it longer.
    EXPECT_EQ(limit, 10'485'760);
    const auto check = [](double seconds, qsizetype bytes) {
        return support::validate({QByteArray(bytes, 'x'), QStringLiteral("wav"), 16000, seconds});
    };
    // Both limits are inclusive: exactly 300 seconds with exactly the maximum size passes.
    EXPECT_EQ(check(300, limit), std::nullopt);
    // This clip breaks both limits, so the error returned shows which check runs first.
    EXPECT_EQ(check(300.001, limit + 1), support::SupportError::durationExceeded);
    // NaN compares false with every number, so a bare "seconds > 300" would let it through. The
    // check has to refuse whatever is not known to be within the limit.
    EXPECT_EQ(check(std::nan(""), 1), support::SupportError::durationExceeded);
    EXPECT_EQ(check(10, limit + 1), support::SupportError::sizeExceeded);
}

TEST(DashScopeASRSupport, HotWordsAreTrimmedDeduplicatedAndCapped)
{
    // Trimming comes before the duplicate check: " 通义 " becomes "通义", so the second entry is
    // dropped. Empty words go too, the first-seen order stays, and each remaining word gets weight
    // 5.
    EXPECT_EQ(support::vocabularyWeights({QStringLiteral(" 通义 "), QStringLiteral("通义"), QString(), QStringLiteral("Talvenor")}),
              (QList<QPair<QString, int>>{{QStringLiteral("通义"), 5}, {QStringLiteral("Talvenor"), 5}}));
    QStringList many;
    // Makes w0 to w2499, all distinct, so only the cap can shorten the list. The first 2000 are
    // kept, which makes w1999 the last.
    for (int i = 0; i < 2500; ++i)
        many.append(QStringLiteral("w%1").arg(i));
    const auto taken = support::vocabularyWeights(many);
    ASSERT_EQ(taken.size(), 2000);
    EXPECT_EQ(taken.last().first, QStringLiteral("w1999"));
}

// An empty string in text is a success with nothing said and differs from none, which stands for a
// refusal.
struct TranscriptCase {
    const char *name;
    QByteArray body;
    bool acceptsEmpty;
    std::optional<QString> text; // none: invalidResponse
};

class TranscriptChoice : public ::testing::TestWithParam<TranscriptCase> {};

TEST_P(TranscriptChoice, PicksTheFirstUsableCandidate)
{
    const auto result = support::transcript(GetParam().body, GetParam().acceptsEmpty);
    // The expected value is wrapped in the full variant so that the comparison covers which
    // alternative is held as well as its content.
    if (GetParam().text)
        EXPECT_EQ(result, (std::variant<QString, support::SupportError>(*GetParam().text)));
    else
        EXPECT_EQ(result, (std::variant<QString, support::SupportError>(support::SupportError::invalidResponse)));
}

// output.text wins when it holds more than whitespace. With it empty and acceptsEmpty off, the
// search goes on to a sentence, either nested in a second output, where the text is trimmed, or
// directly under output, where it is kept as sent. acceptsEmpty excuses only a blank text: an
// answer with no output, or whose sentence is no object, is refused even with it on.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranscriptChoice,
    ::testing::Values(
        TranscriptCase{"OutputTextTrimmed", R"({"output":{"text":" hi \n","sentence":{"text":"other"}}})", false, "hi"},
        TranscriptCase{"BlankTextRefused", R"({"output":{"text":"   "}})", false, std::nullopt},
        TranscriptCase{"BlankTextAcceptedAsEmpty", R"({"output":{"text":"   "}})", true, ""},
        TranscriptCase{"NestedOutputSentence", R"({"output":{"text":"","output":{"sentence":{"text":" b "}}}})", false, "b"},
        TranscriptCase{"SentenceTextUntrimmed", R"({"output":{"text":"","sentence":{"text":" word "}}})", false, " word "},
        TranscriptCase{"NoOutput", R"({"text":"x"})", true, std::nullopt},
        TranscriptCase{"NoCandidate", R"({"output":{"sentence":"x"}})", true, std::nullopt},
        TranscriptCase{"NotJson", "oops", true, std::nullopt},
        // A byte that is not UTF-8 costs only itself.
        TranscriptCase{"BadByteReadAsReplacement", "{\"output\":{\"text\":\"good \xff words\"}}", false,
                       QStringLiteral("good \uFFFD words")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DashScopeNativeRecognitionTest, TheRequestCarriesTheAudioAsADataUrlWithTheHotWords)
{
    m_dashScope.queueRecognitionAnswer(reply(200, R"({"output":{"text":"你好"}})"));
    EXPECT_EQ(transcribe(payload(), {QStringLiteral(" 通义 "), QStringLiteral("通义"), QString(), QStringLiteral("Talvenor")}),
              TextResult(QStringLiteral("你好")));
    m_dashScope.queueRecognitionAnswer(reply(200, R"({"output":{"text":"x"}})"));
    // A list of nothing but blanks leaves no hot words, and then the vocabulary key is left out
    // altogether instead of being sent empty.
    transcribe(payload(QStringLiteral("wav")), {QStringLiteral("  ")});

    const QList<QJsonObject> requests = m_dashScope.recognitionRequests();
    ASSERT_EQ(requests.size(), 2);
    // Comparing parsed objects makes key order irrelevant but still catches an extra or missing
    // key. Note that sample_rate travels as a string, although the payload holds the number 16000.
    const QJsonObject expected = QJsonDocument::fromJson(R"({
        "model": "qwen-audio-3.0-asr-flash",
        "input": {"messages": [{"role": "user", "content": [
            {"type": "input_audio", "input_audio": {"data": "data:audio/m4a;base64,YXVkaW8tYnl0ZXM="}}]}]},
        "parameters": {"format": "m4a", "sample_rate": "16000", "vocabulary": {"通义": 5, "Talvenor": 5}}})").object();
    EXPECT_EQ(requests[0], expected);
    EXPECT_FALSE(requests[1].value("parameters").toObject().contains("vocabulary"));
    EXPECT_EQ(requests[1]["input"]["messages"][0]["content"][0]["input_audio"]["data"].toString(),
              QStringLiteral("data:audio/wav;base64,YXVkaW8tYnl0ZXM="));
    // value(0) yields a default request when none arrived, so a missing request fails the check
    // instead of reading past the end of the list.
    EXPECT_EQ(m_dashScope.server().requests().value(0).header("Authorization"), "Bearer sk-test");
    // The count is taken after cleaning: four words were passed in, two are left.
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Sending DashScope Native ASR request: model=qwen-audio-3.0-asr-flash, hotwords=2")));
    EXPECT_TRUE(m_dashScope.violations().isEmpty()) << m_dashScope.violations().join('\n').toStdString();
}

TEST_F(DashScopeNativeRecognitionTest, AClipOverTheLimitsIsRefusedWithoutARequest)
{
    DashScopeASRAudioPayload tooLong = payload();
    tooLong.durationSeconds = 300.5;
    EXPECT_EQ(serviceErrorKind(std::get<CloudRequestError>(transcribe(tooLong))), MultimodalServiceError::Kind::audioDurationExceeded);
    DashScopeASRAudioPayload tooLarge = payload();
    tooLarge.data = QByteArray(support::kMaximumDataBytes + 1, 'x');
    EXPECT_EQ(serviceErrorKind(std::get<CloudRequestError>(transcribe(tooLarge))), MultimodalServiceError::Kind::audioSizeExceeded);
    // Both refusals happen locally, before anything is sent, and also before the "Sending" line
    // would be logged.
    EXPECT_TRUE(m_dashScope.server().requests().isEmpty());
    EXPECT_TRUE(logMessages().isEmpty());
}

struct StatusCase {
    const char *name;
    int status;
    QByteArray body;
    CloudRequestError expected;
};

class DashScopeNativeStatus : public DashScopeNativeRecognitionTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(DashScopeNativeStatus, MapsTheAnswer)
{
    // Every case carries Retry-After, yet only the 429 turns it into a delay of 7 seconds; the
    // other statuses must ignore it.
    m_dashScope.queueRecognitionAnswer(reply(GetParam().status, GetParam().body, {{"Retry-After", "7"}}));
    const TextResult result = transcribe(payload());
    ASSERT_TRUE(std::holds_alternative<CloudRequestError>(result));
    EXPECT_EQ(std::get<CloudRequestError>(result), GetParam().expected)
        << cloudRequestError::debugDescription(std::get<CloudRequestError>(result)).toStdString();
}

// Longer than the 300 characters an error keeps, so that the cut shows: 400 go in, 300 are
// expected.
const QByteArray kLongBody(400, 'e');

// The two CLIENT_ERROR cases differ only in their message: ASR_RESPONSE_HAVE_NO_WORDS means that
// no speech was found, while another message stays an HTTP error holding the whole body.
// EmptySuccess is an error because transcribe() leaves acceptsEmpty off here.
INSTANTIATE_TEST_SUITE_P(
    Cases, DashScopeNativeStatus,
    ::testing::Values(
        StatusCase{"RateLimit", 429, "{}", AccelerationRateLimit{7.0}},
        StatusCase{"NoWords", 400, R"({"code":"CLIENT_ERROR","message":"ASR_RESPONSE_HAVE_NO_WORDS"})",
                   MultimodalServiceError::noSpeechRecognized(QStringLiteral("ASR_RESPONSE_HAVE_NO_WORDS"))},
        StatusCase{"OtherClientError", 400, R"({"code":"CLIENT_ERROR","message":"bad"})",
                   MultimodalServiceError::httpError(400, QStringLiteral(R"({"code":"CLIENT_ERROR","message":"bad"})"))},
        StatusCase{"NotJson400", 400, "nope", MultimodalServiceError::httpError(400, QStringLiteral("nope"))},
        StatusCase{"LongBodyCut", 500, kLongBody, MultimodalServiceError::httpError(500, QString(300, u'e'))},
        StatusCase{"EmptySuccess", 200, R"({"output":{"text":""}})",
                   MultimodalServiceError::of(MultimodalServiceError::Kind::invalidResponse)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DashScopeNativeRecognitionTest, TheClientRoutesNativeRecognitionWithAcceptEmptyOnlyWhenNotStreaming)
{
    // The same blank answer is used on both routes. The one-shot call takes it as an empty
    // transcript, the stream reports it as an invalid response.
    m_dashScope.queueRecognitionAnswer(reply(200, R"({"output":{"text":"  "}})"));
    EXPECT_EQ(QCoro::waitFor(service().transcribe(tone(1600), {}, {}, nativeConfig(), {})), TextResult(QString()));

    m_dashScope.queueRecognitionAnswer(reply(200, R"({"output":{"text":"  "}})"));
    const StreamRun run = drain(service().transcriptionStream(tone(1600), {}, {}, nativeConfig(), {}));
    EXPECT_EQ(serviceErrorKind(run.error), MultimodalServiceError::Kind::invalidResponse);
    // One line, from the stream alone: the accepted blank answer before it must not be logged as
    // an error.
    EXPECT_EQ(logMessages().filter(QStringLiteral("DashScope Native ASR error: ")).size(), 1);
}

TEST_F(DashScopeNativeRecognitionTest, TheRealtimeKeyCheckSendsTheFixedModelAndReadsTheTextBack)
{
    // An empty text is enough for the key check to succeed; what counts is that output.text is
    // there and is a string.
    m_dashScope.queueRecognitionAnswer(reply(200, R"({"output":{"text":""}})"));
    const MultimodalConfig config = openAIConfig(MultimodalProvider::dashscope, QStringLiteral("fun-asr-realtime-2026-02-28"));
    EXPECT_EQ(QCoro::waitFor(service().transcribeWithDashScopeCompatible("RIFF", config, {})), TextResult(QString()));
    // The shape differs from the native request: the content part has a bare audio field without a
    // type, and the parameters carry neither sample rate nor vocabulary. UklGRg== is "RIFF" in
    // base64.
    const QJsonObject expected = QJsonDocument::fromJson(R"({
        "model": "fun-asr-realtime-2026-02-28",
        "input": {"messages": [{"role": "user", "content": [{"audio": "data:audio/wav;base64,UklGRg=="}]}]},
        "parameters": {"format": "wav"}})").object();
    EXPECT_EQ(m_dashScope.recognitionRequests().value(0), expected);

    const CloudRequestError invalidEvent = FunASRRealtimeError::of(FunASRRealtimeError::Kind::invalidEvent);
    // Three different failures end in the same invalidEvent: a 401 even though its body would be a
    // good answer, a body without output, and a text that is a number.
    for (const auto &[status, body] : {std::pair{401, QByteArray(R"({"output":{"text":"x"}})")}, std::pair{200, QByteArray("{}")},
                                       std::pair{200, QByteArray(R"({"output":{"text":3}})")}}) {
        m_dashScope.queueRecognitionAnswer(reply(status, body));
        EXPECT_EQ(QCoro::waitFor(service().transcribeWithDashScopeCompatible("RIFF", config, {})), TextResult(invalidEvent))
            << status << " " << body.toStdString();
    }
    // A body that is not JSON at all is told apart from JSON of the wrong shape: it surfaces as a
    // coding error, not as invalidEvent.
    m_dashScope.queueRecognitionAnswer(reply(200, "not json"));
    EXPECT_NE(errorAs<JsonCodingError>(QCoro::waitFor(service().transcribeWithDashScopeCompatible("RIFF", config, {}))), nullptr);
    EXPECT_TRUE(m_dashScope.violations().isEmpty()) << m_dashScope.violations().join('\n').toStdString();
}

} // namespace
