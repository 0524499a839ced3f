// The realtime recognition session against the fake duplex socket on 127.0.0.1, its watchdogs
// on a test clock.
#include "CloudClientFixture.h"

#include "transports/FunASRRealtimeSession.h"

#include <QCoreApplication>
#include <QJsonArray>

using namespace talvenor;
using namespace talvenor::testing;
using namespace std::chrono_literals;

namespace {

// Wraps a bare kind as the general request error, so that tests can compare it with the error held
// in a TextResult.
CloudRequestError realtimeError(FunASRRealtimeError::Kind kind)
{
    return FunASRRealtimeError::of(kind);
}

// Builds a ramp that rises by 0.001 a sample, so lost, repeated or swapped samples show up when
// the received audio is compared. fmod keeps the sign of its first argument: block(731, -0.4f)
// runs from -0.4 up to about 0.33, and block(1600, 0.1f) wraps to near 0 around index 900. The
// values stay between -1 and 1.
std::vector<float> block(qsizetype count, float start)
{
    std::vector<float> samples(static_cast<size_t>(count));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::fmod(start + float(i) / 1000.0f, 1.0f);
    return samples;
}

// Gives the 16-bit samples the server should have received for these blocks, joined in order. It
// uses the same pcm16Data encoder as a reference, so a comparison with it checks order and
// completeness of the transfer, not the float conversion itself.
std::vector<qint16> pcm(const std::vector<std::vector<float>> &blocks)
{
    std::vector<qint16> samples;
    for (const auto &b : blocks) {
        const QByteArray data = funASRProtocol::pcm16Data(b);
        // Reads low byte first: the bytes 0x34 0x12 give 0x1234. Going through quint8 stops a byte
        // of 0x80 or more from being sign-extended and spoiling the upper half. The loop reads i +
        // 1, so it relies on an even byte count.
        for (qsizetype i = 0; i < data.size(); i += 2)
            samples.push_back(qint16(quint16(quint8(data[i]) | (quint8(data[i + 1]) << 8))));
    }
    return samples;
}

// What a session's creator sees, in order.
struct Observed {
    // Signals, traces and the resumption of finalText() all append here, so one list comparison
    // checks their relative order.
    QStringList events;
    QList<FunASRFinalSentence> sentences;
    std::optional<TextResult> result;
};

class FunASRRealtimeSessionTest : public ::testing::Test {
protected:
    // The server must be listening before open() asks for its base URL. A fatal failure here makes
    // GoogleTest skip the test body.
    void SetUp() override { ASSERT_TRUE(m_server.start()); }

    // Creates a session wired to m_observed and starts its connection. An empty socketBase means
    // the fake server; a test passes another address to reach something else.
    std::unique_ptr<FunASRRealtimeSession> open(FunASRRequestProfile profile = FunASRRequestProfile::precompiled(QStringLiteral("vocab-9")),
                                                const QString &socketBase = {})
    {
        // The first URL points at port 1 on loopback, so only the second, the socket base, leads
        // to the fake server.
        auto session = std::make_unique<FunASRRealtimeSession>(
            QStringLiteral("sk-realtime"), std::move(profile),
            DashScopeEndpoint{QUrl(QStringLiteral("http://127.0.0.1:1")), QUrl(socketBase.isEmpty() ? m_server.baseUrl() : socketBase)},
            m_clock);
        // The session is both sender and context object, so the connection ends with it and the
        // captured raw pointer is not used after the session is gone.
        QObject::connect(session.get(), &RealtimeRecognitionSession::sentenceAccepted, session.get(),
                         [this, raw = session.get()](const FunASRFinalSentence &sentence) {
                             // Sentences have to be announced while the session is still open. A
                             // creator that stops listening on completion would otherwise lose
                             // text.
                             EXPECT_FALSE(raw->isCompleted()) << "a sentence after completion";
                             m_observed.sentences.append(sentence);
                             m_observed.events.append(QStringLiteral("sentence %1").arg(sentence.id));
                         });
        QObject::connect(session.get(), &RealtimeRecognitionSession::completed, session.get(),
                         [this] { m_observed.events.append(QStringLiteral("completed")); });
        QObject::connect(session.get(), &FunASRRealtimeSession::traced, session.get(),
                         [this](const FunASRSessionTrace &trace) {
                             // Indexed by the numeric value of trace.kind, so the names must stay
                             // in the order of the enumerators, and a new kind needs an entry
                             // here.
                             static const char *names[] = {"audioSent", "started", "inputFinished", "finished"};
                             m_observed.events.append(QString::fromLatin1(names[int(trace.kind)]));
                         });
        // Opened only after all the connections are made, so that no early event, such as an
        // immediate failure, is missed.
        session->openSocket();
        return session;
    }

    // Awaits finalText, noting when it resumed among the other events.
    TextResult finalText(FunASRRealtimeSession &session)
    {
        // waitFor runs an event loop until the task ends, which keeps the socket traffic moving
        // meanwhile. The event is appended after the co_await, so its place in the list tells when
        // the waiter resumed, not when it began to wait.
        TextResult result = QCoro::waitFor([](FunASRRealtimeSession &s, Observed &observed) -> QCoro::Task<TextResult> {
            TextResult text = co_await s.finalText();
            observed.events.append(QStringLiteral("finalText"));
            co_return text;
        }(session, m_observed));
        return result;
    }

    // The server knows a task id once the session's run-task frame has reached it. Tests that send
    // frames by hand wait for this first, because each frame has to carry that id.
    bool waitForRunTask() { return m_server.waitFor([this] { return !m_server.taskId().isEmpty(); }); }

    ManualClock m_clock;
    FakeFunASRServer m_server;
    Observed m_observed;
};

TEST_F(FunASRRealtimeSessionTest, AudioQueuedBeforeTheStartIsSentInOrderThenFinishTaskOnceAndSentencesJoin)
{
    // With a silent start the server withholds task-started until the test sends it by hand, which
    // leaves time to queue audio first. The sentences come in the order 2, 1 on purpose.
    m_server.setScript({FakeFunASRScript::Start::silent,
                        {{2, QStringLiteral("world"), 900}, {1, QStringLiteral("Hello"), 400}},
                        FakeFunASRScript::Ending::finished,
                        {}});
    auto session = open();
    // Three different sizes make the frame boundaries visible: 1600, 731 and 3 must come out as
    // they went in, neither merged nor split.
    const std::vector<std::vector<float>> blocks{block(1600, 0.1f), block(731, -0.4f), block(3, 0.9f)};
    for (const auto &b : blocks)
        session->appendSamples(b);
    session->appendSamples({}); // never becomes a frame
    // Ending the capture twice must still lead to a single finish-task, as the count below checks.
    session->finishCapture();
    session->finishCapture();
    session->appendSamples(block(100, 0.0f)); // after the end of capture: dropped
    // Without this wait the next check would pass merely because nothing had reached the server
    // yet.
    ASSERT_TRUE(waitForRunTask());
    EXPECT_TRUE(m_server.frameSampleCounts().isEmpty()) << "no audio before task-started";

    m_server.sendText(FakeFunASRServer::eventJson(m_server.taskId(), QStringLiteral("task-started")));
    const TextResult result = finalText(*session);

    // The text is joined by sentence id, not by arrival: sentence 2 came first, yet "Hello" leads.
    EXPECT_EQ(result, TextResult(QStringLiteral("Hello world")));
    EXPECT_EQ(m_server.frameSampleCounts(), (QList<qsizetype>{1600, 731, 3}));
    EXPECT_EQ(m_server.receivedSamples(), pcm(blocks));
    EXPECT_EQ(m_server.finishTaskCount(), 1);
    // The queue goes out only after the start, input is finished after the last block, and the
    // waiter resumes after the completed signal.
    EXPECT_EQ(m_observed.events,
              (QStringList{"started", "audioSent", "audioSent", "audioSent", "inputFinished", "sentence 2", "sentence 1",
                           "finished", "completed", "finalText"}));
    // The end time arrives in milliseconds and is kept in samples: at 16 kHz a millisecond is 16
    // samples, so 900 becomes 14400.
    EXPECT_EQ(m_observed.sentences.value(0), (FunASRFinalSentence{2, QStringLiteral("world"), 900 * 16}));
    EXPECT_EQ(m_server.taskId(), session->taskId());
    // Comparing the id with its own upper-case form fails on a single lower-case letter.
    EXPECT_EQ(session->taskId(), session->taskId().toUpper());
    EXPECT_EQ(m_server.authorization(), "Bearer sk-realtime");
    EXPECT_EQ(m_server.path(), QStringLiteral("/api-ws/v1/inference"));
    // The first text frame is run-task, which carries the model and the vocabulary id of the
    // profile passed to open().
    const QJsonObject payload = m_server.textFrames().value(0).value("payload").toObject();
    EXPECT_EQ(payload.value("model").toString(), QStringLiteral("fun-asr-realtime-2026-02-28"));
    EXPECT_EQ(payload.value("parameters").toObject().value("vocabulary_id").toString(), QStringLiteral("vocab-9"));
    // The close handshake may finish after the text is delivered, hence the wait. 1000 is the
    // WebSocket code for a normal closure.
    EXPECT_TRUE(m_server.waitFor([this] { return m_server.closeCode() == 1000; })) << m_server.closeCode();
    EXPECT_TRUE(m_server.violations().isEmpty()) << m_server.violations().join('\n').toStdString();
}

// No audio is a valid outcome: the result is an empty string and not an error, and finish-task is
// sent although no frame went before it. The mainline profile also selects the undated model name.
TEST_F(FunASRRealtimeSessionTest, FinishingWithNothingQueuedSendsFinishTaskAtOnceAndAnEmptyTranscript)
{
    auto session = open(FunASRRequestProfile::mainline({QStringLiteral("Talvenor")}));
    ASSERT_TRUE(waitForRunTask());
    session->finishCapture();
    EXPECT_EQ(finalText(*session), TextResult(QString()));
    EXPECT_TRUE(m_server.frameSampleCounts().isEmpty());
    EXPECT_EQ(m_server.finishTaskCount(), 1);
    EXPECT_EQ(m_server.textFrames().value(0).value("payload").toObject().value("model").toString(),
              QStringLiteral("fun-asr-realtime"));
    EXPECT_TRUE(m_server.violations().isEmpty()) << m_server.violations().join('\n').toStdString();
}

TEST_F(FunASRRealtimeSessionTest, ABacklogOfExactly480000SamplesIsKeptOneMoreEndsTheSession)
{
    // The task never starts, so nothing leaves the queue and its size is exactly what the test
    // appended.
    m_server.setScript({FakeFunASRScript::Start::silent, {}, FakeFunASRScript::Ending::finished, {}});
    auto session = open();
    // 48 blocks of 10,000 samples make 480,000, which is 30 s at 16 kHz. The limit is inclusive:
    // this amount is kept, and sample 480,001 ends the session.
    for (int i = 0; i < 48; ++i)
        session->appendSamples(block(10'000, 0.2f));
    EXPECT_EQ(session->pendingSamples(), FunASRRealtimeSession::kBacklogLimitSamples);
    EXPECT_FALSE(session->isCompleted());
    session->appendSamples(block(1, 0.2f));
    // Checked before any event loop has run: the overflow empties the queue inside the
    // appendSamples call itself.
    EXPECT_EQ(session->pendingSamples(), 0);
    EXPECT_EQ(finalText(*session), TextResult(realtimeError(FunASRRealtimeError::Kind::audioBacklogExceeded)));
    EXPECT_EQ(m_observed.events, (QStringList{"completed", "finalText"}));
}

TEST_F(FunASRRealtimeSessionTest, AServerThatNeverStartsTimesOutAfter15SecondsEvenWhileAudioIsQueued)
{
    m_server.setScript({FakeFunASRScript::Start::silent, {}, FakeFunASRScript::Ending::finished, {}});
    auto session = open();
    ASSERT_TRUE(waitForRunTask());
    // 149 steps of 100 ms reach 14.9 s, and one more reaches 15 s. Arriving audio must not restart
    // the watchdog. The 149 × 1600 = 238,400 queued samples stay below the backlog limit, so the
    // only error that can come up is the time-out.
    for (int i = 0; i < 149; ++i) {
        session->appendSamples(block(1600, 0.0f));
        m_clock.advance(100ms);
    }
    EXPECT_FALSE(session->isCompleted());
    m_clock.advance(100ms);
    EXPECT_EQ(finalText(*session), TextResult(realtimeError(FunASRRealtimeError::Kind::timedOut)));
    EXPECT_TRUE(m_server.waitFor([this] { return m_server.closeCode() == 1000; }));
}

TEST_F(FunASRRealtimeSessionTest, NoTaskFinishedWithin30SecondsOfFinishTaskTimesOut)
{
    // The server starts the task and delivers a sentence but never sends task-finished. The
    // time-out must win over the partial text: the result is the error, not "partial work".
    m_server.setScript({FakeFunASRScript::Start::answer, {{1, QStringLiteral("partial work"), 10}}, FakeFunASRScript::Ending::silent, {}});
    auto session = open();
    ASSERT_TRUE(waitForRunTask());
    // The session itself must have seen task-started before the clock moves, or the 20 s below
    // would trip the 15 s start watchdog.
    ASSERT_TRUE(m_server.waitFor([this] { return m_observed.events.contains("started"); }));
    m_clock.advance(20s); // the start watchdog was cancelled by task-started
    session->appendSamples(block(1600, 0.3f));
    session->finishCapture();
    // The 30 s count from finish-task, so it must have been sent, and the sentence received,
    // before the clock moves on. 29.9 s is still in time, and the next 100 ms reach the limit.
    ASSERT_TRUE(m_server.waitFor([this] { return m_server.finishTaskCount() == 1; }));
    ASSERT_TRUE(m_server.waitFor([this] { return m_observed.events.contains("sentence 1"); }));
    m_clock.advance(29'900ms);
    EXPECT_FALSE(session->isCompleted());
    m_clock.advance(100ms);
    EXPECT_EQ(finalText(*session), TextResult(realtimeError(FunASRRealtimeError::Kind::timedOut)));
}

// One bad frame and the error it must cause. The frame is a function because the task id exists
// only once a session is running, and the expectation is a predicate because one case checks just
// the error's type. The name becomes part of the test name, so it may hold only letters, digits
// and underscores.
struct ServerFault {
    const char *name;
    std::function<QString(const QString &taskId)> frame;
    std::function<bool(const CloudRequestError &)> expected;
};

class FunASRServerFaults : public FunASRRealtimeSessionTest, public ::testing::WithParamInterface<ServerFault> {};

TEST_P(FunASRServerFaults, EndTheSession)
{
    auto session = open();
    ASSERT_TRUE(waitForRunTask());
    // The fault is sent only when the task id is known, so a frame built with that id fails for
    // its content and not for a wrong id.
    m_server.sendText(GetParam().frame(m_server.taskId()));
    const TextResult result = finalText(*session);
    // Has to be fatal: std::get below throws if the result holds text.
    ASSERT_TRUE(std::holds_alternative<CloudRequestError>(result));
    EXPECT_TRUE(GetParam().expected(std::get<CloudRequestError>(result)))
        << cloudRequestError::debugDescription(std::get<CloudRequestError>(result)).toStdString();
    // The session closes the socket normally even when the server is at fault.
    EXPECT_TRUE(m_server.waitFor([this] { return m_server.closeCode() == 1000; }));
}

// The cases cover a failure reported by the server, whose message must reach the error, a
// well-formed event for another task, a sentence with id 0, and text that is no JSON. The first
// three end in realtime errors, the last in a JSON coding error.
INSTANTIATE_TEST_SUITE_P(
    Cases, FunASRServerFaults,
    ::testing::Values(
        ServerFault{"TaskFailed",
                    [](const QString &id) {
                        return QStringLiteral(R"({"header":{"task_id":"%1","event":"task-failed","error_message":"quota"}})").arg(id);
                    },
                    [](const CloudRequestError &e) { return e == CloudRequestError(FunASRRealtimeError::taskFailed("quota")); }},
        ServerFault{"AnotherTask",
                    [](const QString &) { return FakeFunASRServer::eventJson(QStringLiteral("OTHER"), QStringLiteral("task-started")); },
                    [](const CloudRequestError &e) { return e == realtimeError(FunASRRealtimeError::Kind::invalidEvent); }},
        ServerFault{"SentenceWithoutValidId",
                    [](const QString &id) { return FakeFunASRServer::sentenceJson(id, 0, QStringLiteral("x"), 5); },
                    [](const CloudRequestError &e) { return e == realtimeError(FunASRRealtimeError::Kind::invalidEvent); }},
        ServerFault{"NotJson", [](const QString &) { return QStringLiteral("<html>"); },
                    [](const CloudRequestError &e) { return std::holds_alternative<JsonCodingError>(e); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FunASRRealtimeSessionTest, ARepeatedSentenceIdKeepsTheFirstTextAndCompletionHappensOnce)
{
    auto session = open();
    ASSERT_TRUE(waitForRunTask());
    const QString id = m_server.taskId();
    // Both frames use id 1. The second is neither announced nor merged into the text, so one
    // sentence is observed and the result stays "first".
    m_server.sendText(FakeFunASRServer::sentenceJson(id, 1, QStringLiteral("first"), 10));
    m_server.sendText(FakeFunASRServer::sentenceJson(id, 1, QStringLiteral("second"), 20));
    m_server.sendText(FakeFunASRServer::eventJson(id, QStringLiteral("task-finished")));
    EXPECT_EQ(finalText(*session), TextResult(QStringLiteral("first")));
    EXPECT_EQ(m_observed.sentences.size(), 1);

    // After completion these three calls must change nothing: the cancellation does not replace
    // the result, the samples are ignored, and no second connection is opened.
    session->finish(RequestCancelled{});
    session->appendSamples(block(10, 0.0f));
    session->openSocket();
    EXPECT_EQ(m_observed.events.count("completed"), 1) << m_observed.events.join(' ').toStdString();
    EXPECT_EQ(finalText(*session), TextResult(QStringLiteral("first"))) << "a later waiter gets the stored result at once";
    EXPECT_EQ(m_server.connectionCount(), 1);
}

TEST_F(FunASRRealtimeSessionTest, AnAbandonedOrDroppedSessionReleasesItsWaiter)
{
    auto session = open();
    bool resumed = false;
    std::optional<TextResult> result;
    // The session and the outputs are parameters, not captures: the closure is a temporary that
    // dies at the end of this statement while the coroutine is still suspended. QCoro tasks start
    // eagerly, so the waiter is already registered when the session is destroyed. After the
    // co_await the coroutine must not touch s, which is gone by then.
    auto waiter = [](FunASRRealtimeSession &s, bool &done, std::optional<TextResult> &out) -> QCoro::Task<> {
        out = co_await s.finalText();
        done = true;
    }(*session, resumed, result);
    session.reset(); // the last owner goes away mid-recognition
    EXPECT_FALSE(resumed) << "never resumed inside the destructor";
    // Running the event loop lets the waiter resume, now with a cancellation as its result.
    QCoro::waitFor(std::move(waiter));
    EXPECT_TRUE(resumed);
    EXPECT_EQ(result, TextResult(CloudRequestError(RequestCancelled{})));
}

TEST_F(FunASRRealtimeSessionTest, ARefusedConnectionEndsWithTheNetworkErrorWithoutTheKey)
{
    // Nothing accepts connections at this address. Only the scheme is changed, because the session
    // needs a WebSocket URL.
    QString refused = FakeProviderServer::refusedBaseUrl();
    refused.replace(QStringLiteral("http://"), QStringLiteral("ws://"));
    auto session = open(FunASRRequestProfile::precompiled(std::nullopt), refused);
    const TextResult result = finalText(*session);
    const auto *error = errorAs<NetworkRequestError>(result);
    // Fatal, because the checks below dereference the pointer. It is null when the result holds
    // text or another kind of error.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, NetworkErrorCode::cannotConnectToHost);
    // The description may end up in front of users or in logs, so the key given to open() must not
    // appear in it.
    EXPECT_FALSE(error->description.contains(QStringLiteral("sk-realtime")));
}

// The cloud client's clip replay drives a real session when no session factory is given.
class RealtimeReplayOverTheSocketTest : public CloudClientFixture {};

TEST_F(RealtimeReplayOverTheSocketTest, TheClipArrivesIntactAndTheTranscriptComesBack)
{
    m_funASR.setScript({FakeFunASRScript::Start::answer, {{1, QStringLiteral("你好"), 300}, {2, QStringLiteral("world"), 600}},
                        FakeFunASRScript::Ending::finished, {}});
    const MultimodalConfig config = openAIConfig(MultimodalProvider::dashscope, QStringLiteral("fun-asr-realtime-2026-02-28"));
    // States the premise: if this model were not routed to the realtime session, the rest would
    // test another path.
    ASSERT_TRUE(config.usesFunASRRealtime());
    const std::vector<float> clip = tone(4000);
    TextDeltaStream stream = service().transcriptionStream(clip, {}, {}, config, {});
    // Each round gives the real socket 20 ms to deliver and then moves the test clock by one
    // replay pause, which lets the next frame go. Four rounds are enough for the three frames of
    // this clip.
    for (int i = 0; i < 4; ++i) {
        spinEventLoop(20ms);
        m_clock.advance(MultimodalService::kReplayPause);
    }
    const StreamRun run = drain(std::move(stream));
    // The streamed message is evaluated only when the check fails, and then the error is present,
    // so dereferencing it is sound.
    EXPECT_FALSE(run.error.has_value()) << cloudRequestError::debugDescription(*run.error).toStdString();
    // The transcript comes as a single piece. No space is put between the Chinese sentence and
    // "world", unlike "Hello world" in the session test.
    EXPECT_EQ(run.pieces, QStringList{QStringLiteral("你好world")});
    // 4000 samples are cut into frames of 1600, with the remaining 800 in the last one.
    EXPECT_EQ(m_funASR.frameSampleCounts(), (QList<qsizetype>{1600, 1600, 800}));
    EXPECT_EQ(m_funASR.receivedSamples(), pcm({clip}));
    EXPECT_EQ(m_funASR.authorization(), "Bearer sk-test");
    EXPECT_TRUE(m_funASR.violations().isEmpty()) << m_funASR.violations().join('\n').toStdString();
}

TEST_F(RealtimeReplayOverTheSocketTest, AClipLongerThanHalfTheRequestTimeOutIsSentWithinThatHalf)
{
    m_funASR.setScript({FakeFunASRScript::Start::answer, {{1, QStringLiteral("long"), 69000}},
                        FakeFunASRScript::Ending::finished, {}});
    const MultimodalConfig config = openAIConfig(MultimodalProvider::dashscope, QStringLiteral("fun-asr-realtime-2026-02-28"));
    const std::vector<float> clip = tone(70 * 16000); // at the pace of speech: 70 s, past the 60 s time-out
    TextDeltaStream stream = service().transcriptionStream(clip, {}, {}, config, {});
    auto sent = 0ms;
    // Moves the test clock in 1 ms steps and counts them until finish-task arrives, handling
    // socket events before each step. The second condition ends the loop if finish-task never
    // comes, and the check below then fails.
    while (m_funASR.finishTaskCount() == 0 && sent <= RequestContext::kDefaultTimeout) {
        QCoreApplication::processEvents();
        m_clock.advance(1ms);
        sent += 1ms;
    }
    // Half of 60 s is 30 s. At 1600 samples a frame the clip makes 700 frames, which leaves under
    // 43 ms for each instead of the 100 ms it takes to speak.
    EXPECT_LE(sent, RequestContext::kDefaultTimeout / 2);
    const StreamRun run = drain(std::move(stream));
    EXPECT_EQ(run.pieces, QStringList{QStringLiteral("long")});
    // Compares only the number of samples; the shorter clip above checks their values.
    EXPECT_EQ(m_funASR.receivedSamples().size(), clip.size());
    EXPECT_TRUE(m_funASR.violations().isEmpty()) << m_funASR.violations().join('\n').toStdString();
}

} // namespace
