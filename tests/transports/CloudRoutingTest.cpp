/*
 * Checks which server a request reaches for each configuration, what is refused before anything is
 * sent, and how requests end when their consumer or the service goes away. Most tests script the
 * fakes from CloudClientFixture, run a transcription or text completion, then compare the result
 * with the requests the fakes counted. The realtime tests put a recording session in place of a
 * real one and step the manual clock, so the pacing of audio blocks is tested without waiting. Tag
 * stripping, the audio log line and the path of log lines are tested on their own.
 */
#include "CloudClientFixture.h"

#include "core/DebugLogger.h"
#include "support/SystemLogCapture.h"

#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QUuid>
#include <QtTest/QTest>

#include <algorithm>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

using Kind = MultimodalServiceError::Kind;

class CloudRoutingTest : public CloudClientFixture {};

TEST_F(CloudRoutingTest, DisabledRouteEndsAtOnceForEveryOperation)
{
    // A complete configuration with address and keys, so nothing but the disabled route can
    // explain the refusals.
    MultimodalConfig config = geminiConfig();
    config.transcriptionRoute = TranscriptionRoute::disabled;
    EXPECT_EQ(serviceErrorKind(drain(service().transcriptionStream(tone(160), {}, {}, config, {})).error),
              Kind::serviceDisabled);
    const TextResult segment = QCoro::waitFor(service().transcribe(tone(160), {}, {}, config, {}));
    EXPECT_EQ(errorAs<MultimodalServiceError>(segment)->kind, Kind::serviceDisabled);
    // Text completion gets the configuration through forRequestRole, which must carry the disabled
    // route along.
    const TextResult completion = QCoro::waitFor(service().completeText(
        QStringLiteral("m"), QStringLiteral("s"), config.forRequestRole(ModelRole::language), {},
        QStringLiteral("postprocess"), {}));
    EXPECT_EQ(errorAs<MultimodalServiceError>(completion)->kind, Kind::serviceDisabled);
    EXPECT_TRUE(m_gemini.requests().isEmpty());
    EXPECT_TRUE(m_logLines.isEmpty()); // nothing was encoded
}

TEST_F(CloudRoutingTest, ManagedDurationLimitIsInclusive)
{
    answerManagedStream("event: delta\ndata: {\"text\":\"long\"}\n");
    // Exactly the limit is still accepted; one sample more, below, is refused.
    const StreamRun accepted = drain(service().transcriptionStream(
        tone(MultimodalService::kManagedDurationLimitSamples), {}, {}, managedConfig(), {}));
    EXPECT_FALSE(accepted.error.has_value());
    EXPECT_EQ(accepted.pieces, QStringList{QStringLiteral("long")});

    const StreamRun refused = drain(service().transcriptionStream(
        tone(MultimodalService::kManagedDurationLimitSamples + 1), {}, {}, managedConfig(), {}));
    EXPECT_EQ(serviceErrorKind(refused.error), Kind::audioDurationExceeded);
    const TextResult segment = QCoro::waitFor(service().transcribe(
        tone(MultimodalService::kManagedDurationLimitSamples + 1), {}, {}, managedConfig(), {}));
    EXPECT_EQ(errorAs<MultimodalServiceError>(segment)->kind, Kind::audioDurationExceeded);
    // Only the accepted clip arrived. Both longer ones, streamed and in one piece, were refused
    // before anything was sent.
    EXPECT_EQ(m_backend.received().size(), 1);

    // Other routes have no such limit.
    const StreamRun custom = drain(service().transcriptionStream(
        tone(MultimodalService::kManagedDurationLimitSamples + 1), {}, {}, openAIConfig(), {}));
    EXPECT_FALSE(custom.error.has_value());
    EXPECT_EQ(m_openAI.requests().size(), 1);
}

TEST_F(CloudRoutingTest, MissingManagedSettingsEndWithInvalidURL)
{
    // The service asks for its settings through a callback that reads this member, so clearing it
    // is enough.
    m_managedConfig.reset();
    EXPECT_EQ(serviceErrorKind(drain(service().transcriptionStream(tone(160), {}, {}, managedConfig(), {})).error),
              Kind::invalidURL);
    const TextResult segment = QCoro::waitFor(service().transcribe(tone(160), {}, {}, managedConfig(), {}));
    EXPECT_EQ(errorAs<MultimodalServiceError>(segment)->kind, Kind::invalidURL);
    EXPECT_TRUE(m_backend.received().isEmpty());
}

TEST_F(CloudRoutingTest, EachConfigurationReachesItsRoute)
{
    answerManagedStream("event: delta\ndata: {\"text\":\"managed\"}\n");
    m_gemini.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("gemini")}));
    m_openAI.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("openai")}));

    EXPECT_EQ(drain(service().transcriptionStream(tone(1600), {}, {}, managedConfig(), {})).pieces,
              QStringList{QStringLiteral("managed")});
    EXPECT_EQ(drain(service().transcriptionStream(tone(1600), {}, {}, geminiConfig(), {})).pieces,
              QStringList{QStringLiteral("gemini")});
    // These three providers speak the same protocol and differ only in the stored configuration.
    // DashScope comes here because of its model; with the realtime model used further down it
    // takes the realtime path instead.
    for (MultimodalProvider provider :
         {MultimodalProvider::dashscope, MultimodalProvider::openrouter, MultimodalProvider::custom}) {
        EXPECT_EQ(drain(service().transcriptionStream(tone(1600), {}, {}, openAIConfig(provider, QStringLiteral("qwen3.5-omni-flash")), {})).pieces,
                  QStringList{QStringLiteral("openai")});
    }
    EXPECT_EQ(m_openAI.requests().size(), 3);
    EXPECT_EQ(m_gemini.requests().size(), 1);

    // The log lines show that env comes from the managed settings and the model from the role's
    // configuration.
    const QStringList messages = logMessages();
    EXPECT_TRUE(messages.contains(QStringLiteral("Starting BFF stream: env=staging")));
    EXPECT_TRUE(messages.contains(QStringLiteral("Starting Gemini stream: model=gemini-2.5-flash")));
}

TEST_F(CloudRoutingTest, SegmentTranscriptionUsesTheOneShotRequests)
{
    // The path without "/stream". Nothing is scripted for the streaming path, so a request sent
    // there would not get this answer.
    m_backend.setRoute("POST", QStringLiteral("/v1/audio/transcriptions"), [](const FakeHttpRequest &) {
        return FakeManagedBackend::Answer{200, "{\"text\":\"m\"}"};
    });
    // Two pieces in one answer, which the client must join into "g1g2".
    m_gemini.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("g1"), QStringLiteral("g2")}));
    m_openAI.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("o")}));

    EXPECT_EQ(std::get<QString>(QCoro::waitFor(service().transcribe(tone(800), {}, {}, managedConfig(), {}))),
              QStringLiteral("m"));
    EXPECT_EQ(std::get<QString>(QCoro::waitFor(service().transcribe(tone(800), {}, {}, geminiConfig(), {}))),
              QStringLiteral("g1g2"));
    EXPECT_EQ(std::get<QString>(QCoro::waitFor(service().transcribe(tone(800), {}, {}, openAIConfig(), {}))),
              QStringLiteral("o"));
    EXPECT_TRUE(m_gemini.requests().value(0).decodedPath().endsWith(QLatin1String(":generateContent")));
    // The default of true makes a missing "stream" member fail as well: the request has to say
    // false explicitly.
    EXPECT_FALSE(m_openAI.requestJson(0).value("stream").toBool(true));
}

TEST_F(CloudRoutingTest, TextCompletionChecksRouteThenLanguageSupport)
{
    // The route and key are fine and only the language role is missing, so the refusal has to come
    // from that check.
    MultimodalConfig withoutLanguage = openAIConfig();
    withoutLanguage.language.reset();
    const TextResult unsupported = QCoro::waitFor(service().completeText(
        QStringLiteral("m"), QStringLiteral("s"), withoutLanguage.forRequestRole(ModelRole::language), {},
        QStringLiteral("postprocess"), {}));
    EXPECT_EQ(errorAs<MultimodalServiceError>(unsupported)->kind, Kind::textCompletionUnsupported);
    EXPECT_TRUE(m_openAI.requests().isEmpty());

    m_openAI.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("rewritten")}));
    const TextResult answered = QCoro::waitFor(service().completeText(
        QStringLiteral("m"), QStringLiteral("s"), openAIConfig().forRequestRole(ModelRole::language), {},
        QStringLiteral("postprocess"), {}));
    EXPECT_EQ(std::get<QString>(answered), QStringLiteral("rewritten"));
}

TEST_F(CloudRoutingTest, AShortLivedServiceEndsItsRequestsWhenDestroyed)
{
    // Every server holds its answer, so each request is still on its way when the service goes.
    m_backend.setRoute("POST", QStringLiteral("/v1/audio/transcriptions/stream"), [](const FakeHttpRequest &) {
        return FakeManagedBackend::Answer{200, "event: delta\ndata: {\"text\":\"late\"}\n",
                                          FakeManagedBackend::Answer::Fault::hold};
    });
    m_gemini.setDefaultAnswer(FakeProviderAnswer::of(FakeProviderAnswer::Fault::hold));
    m_openAI.setDefaultAnswer(FakeProviderAnswer::of(FakeProviderAnswer::Fault::hold));
    // Counts across all three servers, so the same wait works for each route.
    const auto requestCount = [this] {
        return m_backend.server().requests().size() + m_gemini.requests().size() + m_openAI.requests().size();
    };
    // Runs after the service is gone: the held answers go out and the event loop gets time to
    // deliver them, which is when a callback into the destroyed service would show.
    const auto releaseAll = [this] {
        m_backend.releaseHeld();
        m_gemini.releaseHeld();
        m_openAI.releaseHeld();
        spinEventLoop();
    };
    // Waits up to 2 seconds, then demands the exact count, so a repeated or extra request fails
    // too.
    const auto waitForRequest = [&](qsizetype count) {
        for (int i = 0; i < 100 && requestCount() < count; ++i)
            spinEventLoop(std::chrono::milliseconds(20));
        return requestCount() == count;
    };

    const std::pair<const char *, MultimodalConfig> routes[] = {
        {"managed", managedConfig()}, {"Gemini", geminiConfig()}, {"OpenAI-compatible", openAIConfig()}};
    // Each pass ends by destroying the service, so service() builds a new one for the next route.
    for (const auto &[name, config] : routes) {
        const qsizetype before = requestCount();
        std::optional<TextDeltaStream> dropped = service().transcriptionStream(tone(1600), {}, {}, config, {});
        TextDeltaStream kept = service().transcriptionStream(tone(1600), {}, {}, config, {});
        // Both requests must have reached the server first; otherwise the test would cover
        // requests that never started.
        ASSERT_TRUE(waitForRequest(before + 2)) << name;
        // The consumer drops one stream; the service goes before its producer has wound down.
        dropped.reset();
        // Counted before the service goes, so any line added later was logged by work that
        // outlived it.
        const qsizetype lines = m_logLines.size();
        m_service.reset();
        releaseAll();
        // The stream outlives the service that made it and must still close, with
        // RequestCancelled, instead of leaving the consumer waiting.
        const StreamRun run = drain(std::move(kept));
        EXPECT_NE(errorAs<RequestCancelled>(run.error), nullptr) << name;
        // The held text "late" was released but must not be delivered after the cancellation.
        EXPECT_TRUE(run.pieces.isEmpty()) << name;
        EXPECT_EQ(m_logLines.size(), lines) << name << ": a line reached the owner after the service was gone";
    }

    auto pending = service().completeText(QStringLiteral("m"), QStringLiteral("s"),
                                          openAIConfig().forRequestRole(ModelRole::language), {},
                                          QStringLiteral("postprocess"), {});
    // The count is read after the call, so this relies on the request not being counted until the
    // event loop runs.
    ASSERT_TRUE(waitForRequest(requestCount() + 1));
    m_service.reset();
    releaseAll();
    EXPECT_NE(errorAs<RequestCancelled>(QCoro::waitFor(std::move(pending))), nullptr);
    // A cancelled request says nothing about the managed settings, so none of the above may ask
    // for a refresh.
    EXPECT_EQ(m_refreshCount, 0);
}

TEST(TranscriptionTagsTest, StripsTheFirstOpeningAndTheLastClosingTag)
{
    // The text runs from after the first opening tag to before the last closing tag, and is then
    // trimmed. A missing tag leaves its side open, as in "a<transcription>b", which gives "b".
    // Further tags inside stay as text.
    const QList<QPair<QString, QString>> cases{
        {QStringLiteral("  <transcription>Hello</transcription>\n"), QStringLiteral("Hello")},
        {QStringLiteral("a<transcription>b"), QStringLiteral("b")},
        {QStringLiteral("x</transcription>y</transcription>z"), QStringLiteral("x</transcription>y")},
        {QStringLiteral("  plain text \n"), QStringLiteral("plain text")},
        {QStringLiteral("<transcription><transcription>in</transcription>"), QStringLiteral("<transcription>in")},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(MultimodalService::stripTranscriptionTags(input), expected) << input.toStdString();
}

TEST_F(CloudRoutingTest, ALogLineReachesTheDebugLogAndTheSystemLogOnce)
{
    // The debug logger is shared by the whole process, so a fresh UUID keeps lines from other
    // tests out of the count.
    const QString line = QStringLiteral("[MultimodalService] probe ") + QUuid::createUuid().toString();
    const auto inDebugLog = [&line] {
        const auto &entries = DebugLogger::shared().entries();
        return std::count_if(entries.begin(), entries.end(), [&](const auto &entry) { return entry.message == line; });
    };
    QStringList systemLogLines;
    bool arrived = false;
    {
        // Captures for the length of this block, so the lines are copied out before it ends.
        const SystemLogCapture systemLog(
            [](const QString &message) { return message.contains(QLatin1String("[MultimodalService] ")); });
        // log() adds the prefix itself, so it is cut off here; otherwise it would appear twice.
        service().log(line.mid(QString::fromLatin1(MultimodalService::kLogPrefix).size()));
        arrived = QTest::qWaitFor([&] { return inDebugLog() > 0; }, 2000);
        // The wait above ends with the first entry. The extra time lets a duplicate turn up before
        // the lines are counted.
        spinEventLoop();
        systemLogLines = systemLog.lines();
    }

    ASSERT_TRUE(arrived);
    EXPECT_EQ(inDebugLog(), 1);
    EXPECT_EQ(systemLogLines, QStringList{QStringLiteral("[Debug] ") + line});
    EXPECT_EQ(m_logLines.count(line), 1) << "the observer hears it too";
}

TEST(EncodedAudioLineTest, CountsAndRoundsAsLogged)
{
    EncodedAudio audio;
    // The byte counts are worked out, not measured: 16000 samples × 2 bytes = 32000 of PCM, and
    // base64 turns each started group of 3 bytes into 4, so 32044 bytes give 10682 × 4 = 42728.
    // 12.5 ms rounds up to 13.
    audio.data = QByteArray(32044, 'x');
    audio.format = AudioRequestFormat::m4a;
    audio.encodingDuration = std::chrono::duration<double>(0.0125);
    audio.fellBackToWAV = false;
    EXPECT_EQ(MultimodalService::encodedAudioLine(audio, 16000),
              QStringLiteral("Encoded audio format=m4a samples=16000 pcm_bytes=32000 encoded_bytes=32044 "
                             "base64_bytes=42728 encode_ms=13 fallback=false"));
    audio.format = AudioRequestFormat::wav;
    // The small end: one byte still takes a full base64 group of 4, 0.4 ms rounds down to 0, and
    // zero samples are allowed.
    audio.data = QByteArray(1, 'x');
    audio.encodingDuration = std::chrono::duration<double>(0.0004);
    audio.fellBackToWAV = true;
    EXPECT_EQ(MultimodalService::encodedAudioLine(audio, 0),
              QStringLiteral("Encoded audio format=wav samples=0 pcm_bytes=0 encoded_bytes=1 base64_bytes=4 "
                             "encode_ms=0 fallback=true"));
}

// A realtime session that records what the replay fed it.
class RecordingRealtimeSession : public RealtimeRecognitionSession {
    Q_OBJECT
public:
    QCoro::Task<TextResult> finalText() override
    {
        // Returns at once if the result came before anyone asked. Otherwise it waits for the
        // signal and checks again.
        while (!m_result)
            co_await qCoro(this, &RecordingRealtimeSession::resultReady);
        co_return *m_result;
    }
    void openSocket() override { events.append(QStringLiteral("open")); }
    // Records the size of the block, not its content, so the tests see how the clip was divided.
    void appendSamples(std::span<const float> samples) override { events.append(QString::number(samples.size())); }
    // Answers at once with a fixed text, as if recognition ended together with the audio.
    void finishCapture() override
    {
        events.append(QStringLiteral("finishCapture"));
        complete(QStringLiteral("realtime text"));
    }
    // The way a replay ends early. It is recorded even if a result already exists, but then leaves
    // that result alone.
    void finish(CloudRequestError) override
    {
        events.append(QStringLiteral("finish"));
        complete(CloudRequestError(RequestCancelled{}));
    }
    void complete(TextResult result)
    {
        // The first result stands, so a late finish() cannot turn a recognised text into a
        // cancellation.
        if (m_result)
            return;
        // Stored before the signal goes out, because the coroutine waiting in finalText() may
        // resume during the emit and reads it there.
        m_result = std::move(result);
        Q_EMIT resultReady();
    }

    // Refers to the list in the test, so what was recorded can still be read after the service has
    // destroyed the session.
    QStringList &events;
    explicit RecordingRealtimeSession(QStringList &log) : events(log) {}

Q_SIGNALS:
    void resultReady();

private:
    std::optional<TextResult> m_result;
};

class RealtimeReplayTest : public CloudClientFixture {
protected:
    void SetUp() override
    {
        // The base part has to run first to start the servers; the hooks are set after it but
        // before any test builds the service.
        CloudClientFixture::SetUp();
        // Keeps the key and vocabulary the service passed in, so a test can check them after the
        // session is gone.
        m_realtime.createSession = [this](const QString &key, const std::optional<QString> &vocabularyId) {
            m_sessionKey = key;
            m_sessionVocabulary = vocabularyId;
            return std::make_unique<RecordingRealtimeSession>(m_events);
        };
        m_realtime.vocabularyId = [](const MultimodalConfig &) { return std::optional<QString>(QStringLiteral("vocab-7")); };
    }

    MultimodalConfig realtimeConfig() const
    {
        // The model name is what makes this configuration realtime; provider, address and key are
        // those of the ordinary OpenAI-compatible one.
        MultimodalConfig config = openAIConfig(MultimodalProvider::dashscope, QStringLiteral("fun-asr-realtime-2026-02-28"));
        return config;
    }

    // Lets the given number of pauses pass on the manual clock, with no real waiting. Events are
    // processed before each step so that the replay has begun its next pause; time that moves
    // earlier would not count towards it. The last call lets the work after the final pause run.
    void advanceReplay(int pauses)
    {
        for (int i = 0; i < pauses; ++i) {
            QCoreApplication::processEvents();
            m_clock.advance(MultimodalService::kReplayPause);
        }
        QCoreApplication::processEvents();
    }

    QStringList m_events;
    QString m_sessionKey;
    std::optional<QString> m_sessionVocabulary;
};

TEST_F(RealtimeReplayTest, FeedsBlocksAtRealTimeSpeedThenFinishesCapture)
{
    // Stops here if the configuration is not realtime, since the session would then never be
    // created.
    ASSERT_TRUE(realtimeConfig().usesFunASRRealtime());
    // 4000 samples are fed as blocks of 1600, 1600 and 800.
    TextDeltaStream stream = service().transcriptionStream(tone(4000), {}, {}, realtimeConfig(), {});
    // The socket is opened and the first block fed within the call itself, before the event loop
    // has run.
    EXPECT_EQ(m_events, (QStringList{QStringLiteral("open"), QStringLiteral("1600")}));
    advanceReplay(1);
    EXPECT_EQ(m_events.size(), 3); // the second block follows only after the pause
    // Two more pauses cover the short last block and the end of capture, which must come after all
    // the audio.
    advanceReplay(2);
    EXPECT_EQ(m_events, (QStringList{QStringLiteral("open"), QStringLiteral("1600"), QStringLiteral("1600"),
                                     QStringLiteral("800"), QStringLiteral("finishCapture")}));
    const StreamRun run = drain(std::move(stream));
    // The session's final text reaches the consumer as a single piece.
    EXPECT_EQ(run.pieces, QStringList{QStringLiteral("realtime text")});
    EXPECT_EQ(m_sessionKey, QStringLiteral("sk-test"));
    EXPECT_EQ(m_sessionVocabulary, QStringLiteral("vocab-7"));
}

TEST_F(RealtimeReplayTest, EmptyClipFinishesCaptureAtOnceAndCancellingStopsFeeding)
{
    // The clock is not moved here, so draining would hang if an empty clip waited for even one
    // pause.
    EXPECT_EQ(drain(service().transcriptionStream({}, {}, {}, realtimeConfig(), {})).pieces,
              QStringList{QStringLiteral("realtime text")});
    EXPECT_EQ(m_events, (QStringList{QStringLiteral("open"), QStringLiteral("finishCapture")}));

    m_events.clear();
    {
        TextDeltaStream stream = service().transcriptionStream(tone(4000), {}, {}, realtimeConfig(), {});
        advanceReplay(1);
    } // the consumer goes away between blocks
    // Enough time for the last 800 samples and finishCapture. Neither may appear: dropping the
    // stream ends the session with finish instead.
    advanceReplay(3);
    EXPECT_EQ(m_events, (QStringList{QStringLiteral("open"), QStringLiteral("1600"), QStringLiteral("1600"),
                                     QStringLiteral("finish")}));
}

} // namespace

#include "CloudRoutingTest.moc"
#include "support/SystemLogCapture.h"
