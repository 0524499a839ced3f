/*
 * Checks how a queued take's samples become a SpeechRequestOutcome, using fake providers that
 * record what reaches them. A test queues an answer, sends the recording through transcribe or
 * startTranscribing, then compares the outcome with the app log, the run's signals and the
 * capsule's counters. Scheduler pauses and the realtime replay follow m_clock, which tests move by
 * hand, while loops that wait for sockets are bounded by real time. A test that waits out a pause
 * must therefore let the event loop deliver the reply before it advances the clock. The last test
 * exercises the progress model alone.
 */
#include "dictation/processing/QueuedSpeechRequest.h"
#include "dictation/take/DictationRun.h"
#include "segmentation/AccelerationScheduler.h"
#include "support/SystemLogCapture.h"
#include "providers/LocalizationFixture.h"
#include "session/SessionFakes.h"
#include "transports/CloudClientFixture.h"

#include <QJsonArray>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

using Kind = MultimodalServiceError::Kind;
using Mode = RecordingProcessingMode;

// Member order matters here: m_status precedes the alias and the run built on it, and m_request
// comes last, so it is destroyed before the list its log callback writes to.
class QueuedSpeechRequestTest : public CloudClientFixture {
protected:
    // Builds the request on first use and keeps it, so several takes in one test share the
    // scheduler, the log and a single streamingStarted connection. Connecting on each call would
    // count one start several times.
    QueuedSpeechRequest &request()
    {
        if (!m_request) {
            // The take's transcribing capsule is on screen while its request runs, and its run
            // reports to the capsule as the queue's runs do.
            m_capsule.presenter().takeSession(m_run.session());
            m_capsule.presenter().showTranscribing();
            m_capsule.presenter().presentRun(m_run);
            QObject::connect(&m_run, &DictationRun::streamingStarted, [this] { ++m_streamingStarts; });
            m_request.emplace(QueuedSpeechRequest::Dependencies{
                .service = service(),
                .scheduler = m_scheduler,
                .log = [this](const QString &line) { m_appLines.append(line); }});
        }
        return *m_request;
    }

    // Blocks in an event loop until the request ends. Nothing advances m_clock meanwhile, so a
    // request that has to sit out a scheduler pause needs startTranscribing instead.
    SpeechRequestOutcome transcribe(std::vector<float> samples, const MultimodalConfig &config,
                                    Mode mode = Mode::plainMultimodal, const QString &prompt = {})
    {
        return QCoro::waitFor(request().transcribeRecording(std::move(samples), mode, prompt,
                                                            {QStringLiteral("Talvenor")}, config, &m_run, {}));
    }

    // Starts a request that runs while the test moves the clock.
    void startTranscribing(const MultimodalConfig &config)
    {
        // The lambda captures nothing and takes the task and result pointer as parameters. A
        // coroutine copies its parameters into its frame, while captures would stay in the
        // temporary lambda object, which is gone after this statement.
        m_started.emplace([](QCoro::Task<SpeechRequestOutcome> task,
                             std::optional<SpeechRequestOutcome> *result) -> QCoro::Task<> {
            *result = co_await std::move(task);
        }(request().transcribeRecording(tone(1600), Mode::plainMultimodal, {}, {}, config, &m_run, {}), &m_outcome));
    }

    // Spins until the fake has received `count` requests (or a bound passed); false when not.
    bool waitForRequests(qsizetype count)
    {
        // Real time bounds the wait because m_clock stands still unless a test moves it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // A finished request sends nothing more, so an outcome ends the wait early. m_outcome is
        // filled by startTranscribing alone; a test that stores its result elsewhere gets no early
        // end.
        while (m_openAI.requests().size() < count && !m_outcome && std::chrono::steady_clock::now() < deadline)
            spinEventLoop(std::chrono::milliseconds(5));
        // The loop can also end by the deadline or by an outcome, so the count is compared again.
        return m_openAI.requests().size() >= count;
    }

    // Error descriptions are compared with English wording, so the language is fixed before any
    // request runs.
    ScopedLanguage m_language{AppLanguage::en};
    // The network library is told of each request's end once; a second report is refused with
    // this warning.
    SystemLogCapture m_networkWarnings{[](const QString &line) { return line.contains(QLatin1String("only be called once")); }};
    // Shares the hand-moved clock, so a rate-limit pause ends when a test advances it and not as
    // real time passes.
    AccelerationScheduler m_scheduler{m_clock};
    std::optional<QCoro::Task<>> m_started;
    // Empty while the started request is still running.
    std::optional<SpeechRequestOutcome> m_outcome;
    FakeCapsule m_capsule;
    // Whether a newer recording runs, as the run's dictation says.
    FakeDictationStatus m_status;
    // An alias into m_status, so a test can change what the run sees after the run has been built.
    bool &m_isCaptureInProgress = m_status.capturing;
    DictationRun m_run{queuedTake(1.0), m_status};
    // Counted apart from the capsule's streamingBegins, because the two differ when a newer
    // recording owns the capsule.
    int m_streamingStarts = 0;
    QStringList m_appLines;
    std::optional<QueuedSpeechRequest> m_request;
};

TEST_F(QueuedSpeechRequestTest, RefusedRoutesSendNothingAndSayWhy)
{
    struct Refusal {
        MultimodalConfig config;
        qsizetype sampleCount;
        Kind kind;
    };
    // The provider settings stay complete, so the refusal can come from the route alone.
    MultimodalConfig disabled = geminiConfig();
    disabled.transcriptionRoute = TranscriptionRoute::disabled;
    // The second case is one sample over the limit, the smallest length that must be refused. The
    // next test sends exactly the limit and expects it to pass.
    const std::vector<Refusal> refusals{
        {disabled, 16000, Kind::serviceDisabled},
        {managedConfig(), MultimodalService::kManagedDurationLimitSamples + 1, Kind::audioDurationExceeded},
    };
    for (const Refusal &refusal : refusals) {
        // The log is shared by both cases and compared as a whole list, so lines left from the
        // previous case would fail the comparison.
        m_appLines.clear();
        const SpeechRequestOutcome outcome = transcribe(tone(refusal.sampleCount), refusal.config);
        EXPECT_TRUE(outcome.failed);
        EXPECT_TRUE(outcome.text.isEmpty());
        EXPECT_FALSE(outcome.transcriptMissing);
        // Asserted, because the next statement dereferences the error.
        ASSERT_EQ(serviceErrorKind(outcome.error), refusal.kind);
        EXPECT_EQ(m_appLines, QStringList{QStringLiteral("[App] Multimodal API error: ") +
                                          cloudRequestError::description(*outcome.error)});
    }
    EXPECT_TRUE(m_gemini.requests().isEmpty());
    EXPECT_TRUE(m_backend.received().isEmpty());
    // All three are counts, so a zero sum means that none of them moved.
    EXPECT_EQ(m_capsule.streamingBegins + m_capsule.progressSteps + m_streamingStarts, 0);
}

TEST_F(QueuedSpeechRequestTest, ManagedLimitIsInclusiveAndOtherRoutesHaveNone)
{
    answerManagedStream("event: delta\ndata: {\"text\":\"long take\"}\n");
    const SpeechRequestOutcome managed = transcribe(tone(MultimodalService::kManagedDurationLimitSamples), managedConfig());
    EXPECT_FALSE(managed.failed);
    EXPECT_EQ(managed.text, QStringLiteral("long take"));
    EXPECT_EQ(m_backend.received().size(), 1);

    m_openAI.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("custom")}));
    const SpeechRequestOutcome custom =
        transcribe(tone(MultimodalService::kManagedDurationLimitSamples + 1), openAIConfig());
    EXPECT_FALSE(custom.failed);
    EXPECT_EQ(custom.text, QStringLiteral("custom"));
    // Guards the front() below, which needs at least one received recording.
    ASSERT_EQ(m_openAI.receivedSamples().size(), 1);
    // The full length arrived, so the custom route neither refused the recording nor cut it to the
    // managed limit.
    EXPECT_EQ(qsizetype(m_openAI.receivedSamples().front().size()), MultimodalService::kManagedDurationLimitSamples + 1);
}

// A system message needs both the prompted mode and a prompt with text; either one alone sends
// none.
TEST_F(QueuedSpeechRequestTest, OnlyAPromptedRequestCarriesItsPrompt)
{
    struct PromptCase {
        Mode mode;
        QString prompt;
        bool isSent;
    };
    const QString polish = QStringLiteral("Polish the transcript.");
    // The second row has the right mode but no prompt. The last three have a prompt but a mode
    // that must ignore it.
    const std::vector<PromptCase> cases{
        {Mode::promptedMultimodal, polish, true},
        {Mode::promptedMultimodal, QString(), false},
        {Mode::nativeASRWithLanguageEnhancement, polish, false},
        {Mode::plainMultimodal, polish, false},
        {Mode::nativeASR, polish, false},
    };
    m_openAI.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("ok")}));
    for (qsizetype i = 0; i < qsizetype(cases.size()); ++i) {
        const PromptCase &c = cases[size_t(i)];
        EXPECT_FALSE(transcribe(tone(1600), openAIConfig(), c.mode, c.prompt).failed);
        // Index i matches case i because transcribe waits for its request to end and each case
        // sends one.
        const QJsonArray messages = m_openAI.requestJson(int(i))[QStringLiteral("messages")].toArray();
        // A prompt travels as the leading system message, so looking at the first message is
        // enough to tell whether it was sent.
        const QJsonObject first = messages.first().toObject();
        const bool hasSystem = first[QStringLiteral("role")].toString() == QStringLiteral("system");
        EXPECT_EQ(hasSystem, c.isSent) << kRecordingProcessingModeTable.text(c.mode).toStdString();
        if (hasSystem) {
            EXPECT_EQ(first[QStringLiteral("content")].toString(), polish);
        }
    }
}

// A broken stream yields an outcome that is failed and still carries text, so callers cannot take
// a failure to mean an empty transcript.
TEST_F(QueuedSpeechRequestTest, FailureAfterTwoPiecesKeepsThemAndMovesTheProgress)
{
    // The stream breaks after two of the three pieces, so "three" must not show up in the text.
    m_openAI.queueAnswer(FakeProviderAnswer::dropping(
        {QStringLiteral("one "), QStringLiteral("two "), QStringLiteral("three")}, 2));
    const std::vector<float> samples = tone(3200);
    const SpeechRequestOutcome outcome = transcribe(samples, openAIConfig());

    EXPECT_TRUE(outcome.failed);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.text, QStringLiteral("one two "));
    EXPECT_EQ(m_appLines, QStringList{QStringLiteral("[App] Multimodal API error: ") +
                                      cloudRequestError::description(*outcome.error)});
    EXPECT_EQ(m_streamingStarts, 1);
    // Two pieces arrived, yet streaming begins once; the pieces after that show up as progress
    // steps.
    EXPECT_EQ(m_capsule.streamingBegins, 1);
    EXPECT_EQ(m_capsule.progressSteps, 2);
    // Streaming starts at 0.6 with 0.95 as its ceiling, and each piece closes 6% of the gap that
    // is left. The first step adds 0.35 * 0.06 = 0.021, giving 0.621; the second adds 0.329 * 0.06
    // = 0.01974, giving 0.64074.
    EXPECT_NEAR(m_capsule.progress.value, 0.6 + 0.35 * 0.06 + (0.35 - 0.35 * 0.06) * 0.06, 1e-9);
    // The recording went up whole, as WAV.
    ASSERT_EQ(m_openAI.receivedSamples().size(), 1);
    EXPECT_EQ(m_openAI.receivedSamples().front().size(), samples.size());
}

// The user stopping a request ends it like a failure, but its line must not blame the provider;
// a provider's failure of the same request still reads as an error, on both speech paths.
TEST_F(QueuedSpeechRequestTest, UserCancelIsLoggedAsACancelNotAsAProviderError)
{
    // The answer is held back so that the request is still open when the flag is raised.
    m_openAI.queueAnswer(FakeProviderAnswer::of(FakeProviderAnswer::Fault::hold));
    // The test and the request context share the flag, which lets the test raise it while the
    // request is running.
    const auto cancellation = std::make_shared<CancellationFlag>();
    std::optional<SpeechRequestOutcome> cancelled;
    // Started by hand because startTranscribing passes an empty context, which has no flag to
    // raise.
    QCoro::Task<> run = [](QCoro::Task<SpeechRequestOutcome> task,
                           std::optional<SpeechRequestOutcome> *result) -> QCoro::Task<> {
        *result = co_await std::move(task);
    }(request().transcribeRecording(tone(1600), Mode::plainMultimodal, {}, {}, openAIConfig(), &m_run,
                                    RequestContext{.timeoutOverride = std::nullopt, .cancellation = cancellation}),
      &cancelled);
    // One deadline covers both loops, so arrival and cancellation together get ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_openAI.requests().isEmpty() && std::chrono::steady_clock::now() < deadline)
        spinEventLoop(std::chrono::milliseconds(5));
    // The cancel must hit a request that has already reached the provider.
    ASSERT_EQ(m_openAI.requests().size(), 1);
    cancellation->cancel();
    while (!cancelled && std::chrono::steady_clock::now() < deadline)
        spinEventLoop(std::chrono::milliseconds(5));
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_TRUE(cancelled->failed);
    EXPECT_NE(errorAs<RequestCancelled>(cancelled->error), nullptr);
    EXPECT_EQ(m_appLines, QStringList{QStringLiteral("[App] Multimodal request cancelled")});

    m_appLines.clear();
    m_openAI.queueAnswer(FakeProviderAnswer::failing(503, "overloaded"));
    // Goes through the same QueuedSpeechRequest without a flag, which shows that the earlier
    // cancel does not colour later requests.
    const SpeechRequestOutcome failed = transcribe(tone(1600), openAIConfig());
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_EQ(m_appLines, QStringList{QStringLiteral("[App] Multimodal API error: ") +
                                      cloudRequestError::description(*failed.error)});

    m_appLines.clear();
    // The segmented path is called directly with ready-made errors. Its returned outcomes are
    // ignored here, as the log wording is what is compared.
    request().segmentedOutcome(CloudRequestError(RequestCancelled{}));
    const NetworkRequestError offline{.code = NetworkErrorCode::notConnectedToInternet,
                                      .description = QStringLiteral("offline")};
    request().segmentedOutcome(CloudRequestError(offline));
    EXPECT_EQ(m_appLines, (QStringList{QStringLiteral("[App] Multimodal request cancelled"),
                                       QStringLiteral("[App] Multimodal API error: offline")}));
}

// A rate-limit reply pauses every cloud request and the recording is sent again once the pause
// (the server's Retry-After, at least the one-second back-off) is over; the answer is read once.
TEST_F(QueuedSpeechRequestTest, RateLimitIsAskedAgainAfterThePauseItSetsForEveryRequest)
{
    m_openAI.queueAnswer(FakeProviderAnswer::failing(429, "{}", {{"Retry-After", "1"}}));
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("hello "), QStringLiteral("there")}));
    startTranscribing(openAIConfig());
    ASSERT_TRUE(waitForRequests(1));
    // Lets the 429 reply arrive and set the pause before the clock moves. An earlier advance would
    // be spent before the pause began and the steps below would no longer add up.
    spinEventLoop(std::chrono::milliseconds(100));
    EXPECT_TRUE(m_scheduler.isPaused());
    // The pause lasts 1000 ms: 990 ms leaves it 10 ms short, and the 20 ms added below carries it
    // to 1010 ms.
    m_clock.advance(std::chrono::milliseconds(990));
    spinEventLoop(std::chrono::milliseconds(100));
    EXPECT_EQ(m_openAI.requests().size(), 1); // not before the pause is over
    m_clock.advance(std::chrono::milliseconds(20));
    ASSERT_TRUE(waitForRequests(2));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_outcome && std::chrono::steady_clock::now() < deadline)
        spinEventLoop(std::chrono::milliseconds(5));
    ASSERT_TRUE(m_outcome.has_value());
    EXPECT_FALSE(m_outcome->failed);
    EXPECT_EQ(m_outcome->text, QStringLiteral("hello there"));
    EXPECT_EQ(m_openAI.requests().size(), 2);
    // The count covers both pieces joined: "hello " has 6 characters and "there" has 5, which
    // makes 11.
    EXPECT_EQ(m_appLines, (QStringList{QStringLiteral("[App] speech_request=rate_limited retry=1 after=1.0s"),
                                       QStringLiteral("[App] speech_request=completed chars=11")}));
    // The 429 reply does not count as a start of streaming; the answer that follows it does.
    EXPECT_EQ(m_streamingStarts, 1);
    EXPECT_EQ(m_networkWarnings.lines(), QStringList());
}

// Past the retries the rate limit is the take's failure, worded in the interface language; the
// back-off grows with each reply and a longer Retry-After wins.
TEST_F(QueuedSpeechRequestTest, RateLimitPastTheRetriesFailsTheTakeInTheInterfaceLanguage)
{
    // A Retry-After of zero leaves the back-off to decide the pause, hence 1.0 s and then 2.0 s in
    // the log.
    m_openAI.setDefaultAnswer(FakeProviderAnswer::failing(429, "{}", {{"Retry-After", "0"}}));
    startTranscribing(openAIConfig());
    // Three requests are the first attempt and two retries.
    for (int request = 1; request <= 3; ++request) {
        ASSERT_TRUE(waitForRequests(request)) << request;
        spinEventLoop(std::chrono::milliseconds(50));
        // Two seconds outlast the first pause of 1.0 s and exactly reach the end of the second,
        // 2.0 s. The step after the third reply does not end that reply's pause, as the isPaused
        // check below shows.
        m_clock.advance(std::chrono::seconds(2));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_outcome && std::chrono::steady_clock::now() < deadline)
        spinEventLoop(std::chrono::milliseconds(5));
    ASSERT_TRUE(m_outcome.has_value());
    EXPECT_TRUE(m_outcome->failed);
    // Asserted before the error is dereferenced for its description.
    ASSERT_NE(errorAs<AccelerationRateLimit>(m_outcome->error), nullptr);
    EXPECT_EQ(m_openAI.requests().size(), 3);
    const QString failure = QStringLiteral("[App] Multimodal API error: ") + cloudRequestError::description(*m_outcome->error);
    EXPECT_EQ(m_appLines, (QStringList{QStringLiteral("[App] speech_request=rate_limited retry=1 after=1.0s"),
                                       QStringLiteral("[App] speech_request=rate_limited retry=2 after=2.0s"), failure}));
    EXPECT_EQ(cloudRequestError::description(*m_outcome->error),
              QStringLiteral("The service is getting too many requests. Try again shortly."));
    // The same error object now reads in Chinese, so the wording is chosen when description is
    // called and not when the error is made.
    m_language.set(AppLanguage::zhHans);
    EXPECT_EQ(cloudRequestError::description(*m_outcome->error), QStringLiteral("服务请求过于频繁，请稍后重试。"));
    EXPECT_TRUE(m_scheduler.isPaused()); // the last reply still holds every other request back
    EXPECT_EQ(m_networkWarnings.lines(), QStringList());
}

TEST_F(QueuedSpeechRequestTest, EmptyAnswerSucceedsWithoutTouchingTheCapsule)
{
    // No pieces at all, so the stream completes without anything that could start streaming or
    // move the progress.
    m_openAI.queueAnswer(FakeProviderAnswer::text({}));
    const SpeechRequestOutcome outcome = transcribe(tone(1600), openAIConfig());
    EXPECT_FALSE(outcome.failed);
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_TRUE(outcome.text.isEmpty());
    EXPECT_EQ(m_appLines, QStringList{QStringLiteral("[App] speech_request=completed chars=0")});
    EXPECT_EQ(m_capsule.streamingBegins + m_capsule.progressSteps + m_streamingStarts, 0);
}

TEST_F(QueuedSpeechRequestTest, NewerRecordingKeepsItsCapsuleButStreamingIsStillNoted)
{
    // Set before the request starts, so the pieces arrive while the newer recording is running.
    m_isCaptureInProgress = true;
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("你好"), QStringLiteral("👍🏽")}));
    const SpeechRequestOutcome outcome = transcribe(tone(1600), openAIConfig());
    EXPECT_EQ(outcome.text, QStringLiteral("你好👍🏽"));
    EXPECT_EQ(m_streamingStarts, 1);
    EXPECT_EQ(m_capsule.streamingBegins + m_capsule.progressSteps, 0);
    // Counts characters as a reader sees them: two Chinese characters and one emoji with its skin
    // tone make 3. The same text is 4 code points and 6 UTF-16 units, so QString::size() would
    // give 6.
    EXPECT_EQ(m_appLines, QStringList{QStringLiteral("[App] speech_request=completed chars=3")});
}

TEST_F(QueuedSpeechRequestTest, RealtimeModelReplaysTheRecordingThroughOneRecognitionSession)
{
    m_funASR.setScript({FakeFunASRScript::Start::answer,
                        {{1, QStringLiteral("first sentence."), 900}, {2, QStringLiteral("second."), 1900}},
                        FakeFunASRScript::Ending::finished,
                        {}});
    const MultimodalConfig config =
        openAIConfig(MultimodalProvider::dashscope, QStringLiteral("fun-asr-realtime-2026-02-28"));
    // Without this the recording could take the ordinary request route and the test would not
    // exercise the replay.
    ASSERT_TRUE(config.usesFunASRRealtime());
    const std::vector<float> samples = tone(4000);

    // The replay feeds the recording at speaking pace on the test clock.
    std::optional<SpeechRequestOutcome> outcome;
    // The local variable has the same name as the member function, so this-> is needed to reach
    // the function. The null run means that this request has no DictationRun to report to.
    QCoro::Task<SpeechRequestOutcome> request =
        this->request().transcribeRecording(samples, Mode::plainMultimodal, {}, {}, config, nullptr, {});
    QCoro::Task<> run = [](QCoro::Task<SpeechRequestOutcome> task,
                           std::optional<SpeechRequestOutcome> *result) -> QCoro::Task<> {
        *result = co_await std::move(task);
    }(std::move(request), &outcome);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each turn gives the sockets real time and then moves the clock by one replay pause, so the
    // replay keeps advancing until the outcome is there.
    while (!outcome && std::chrono::steady_clock::now() < deadline) {
        spinEventLoop(std::chrono::milliseconds(5));
        m_clock.advance(MultimodalService::kReplayPause);
    }
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->failed) << (outcome->error ? cloudRequestError::description(*outcome->error).toStdString() : "");
    // The scripted sentences contain no space between them; joining them adds it.
    EXPECT_EQ(outcome->text, QStringLiteral("first sentence. second."));
    EXPECT_EQ(m_funASR.connectionCount(), 1);
    // Together with the single connection, the equal count shows that the whole recording went
    // through one session.
    EXPECT_EQ(m_funASR.receivedSamples().size(), samples.size());
    EXPECT_TRUE(m_openAI.requests().isEmpty());
    EXPECT_TRUE(m_funASR.violations().isEmpty()) << m_funASR.violations().join(u'\n').toStdString();
}

TEST(TranscriptionProgressModel, ApproachesTheCeilingAndStopsOnceFinished)
{
    TranscriptionProgressModel progress;
    // Starts above the 0.6 floor, where beginning to stream must not pull the value back.
    progress.value = 0.7;
    progress.beginStreaming();
    EXPECT_DOUBLE_EQ(progress.value, 0.7); // never lowered to the floor
    EXPECT_EQ(progress.stage, TranscriptionProgressStage::streaming);
    // Each step leaves 94% of the gap to 0.95. From 0.7 the gap of 0.25 shrinks to roughly 1e-14
    // after 500 steps, still wider than the spacing of doubles there, so the strict comparison
    // below holds.
    for (int i = 0; i < 500; ++i)
        progress.advance();
    EXPECT_LT(progress.value, 0.95);
    EXPECT_GT(progress.value, 0.949);

    // At the ceiling the remaining gap is zero, so a further step adds nothing.
    progress.value = 0.95;
    progress.advance();
    EXPECT_DOUBLE_EQ(progress.value, 0.95);
    // Well below the ceiling a step would normally move the value, so an unchanged 0.5 shows that
    // the finished stage is what stops it.
    progress.value = 0.5;
    progress.stage = TranscriptionProgressStage::finished;
    progress.advance();
    EXPECT_DOUBLE_EQ(progress.value, 0.5);
}

} // namespace
