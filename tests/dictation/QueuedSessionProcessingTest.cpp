/*
 * Drives queued dictation sessions through the processing against fake cloud providers and checks
 * what a take turns into: delivered text, a reply command, a recorded failure or nothing at all.
 * The fixture joins real stores, a registry and a scheduler to callbacks that append to vectors,
 * so a test queues the provider answers in the order the requests will go out, runs a session to
 * its end, and then compares the vectors and log lines with the requests the fakes received. Most
 * tests hand sessions to the processing themselves; a derived fixture lets the dictation's own
 * queue do it. The closing test needs no fixture and covers the rule for inserting postprocessed
 * text directly.
 */
#include "core/DebugLogger.h"
#include "dictation/TestPresenters.h"
#include "dictation/assembly/Dictation.h"
#include "dictation/capture/DictationController.h"
#include "dictation/processing/AccelerationSessionRegistry.h"
#include "dictation/processing/DictationQueue.h"
#include "dictation/processing/QueuedSessionProcessing.h"
#include "dictation/processing/ReplyCommandHandler.h"
#include "dictation/processing/SessionPostprocessing.h"
#include "dictation/processing/SessionProcessingState.h"
#include "dictation/take/SessionModelConfiguration.h"
#include "insertion/TextInsertionTarget.h"
#include "postprocess/TranscriptionEnhancementProcessor.h"
#include "postprocess/VoiceCommandPostProcessor.h"
#include "prompts/PromptStore.h"
#include "providers/ManagedEntitlementStore.h"
#include "segmentation/AccelerationScheduler.h"
#include "segmentation/AccelerationSession.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "session/ScriptedInserter.h"
#include "session/SessionFakes.h"
#include "transports/AsyncWakeup.h"
#include "transports/CloudClientFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

using namespace std::chrono_literals;
using Mode = RecordingProcessingMode;

// The prompt builder returns this whatever its inputs are, so finding it in a request body proves
// that the request carried an enhancement prompt, and its absence that the request was a plain
// one.
const QString kPromptMarker = QStringLiteral("PROMPT-MARKER");

// One processing over the fake providers, next to a dictation whose queue is run by hand (so
// the tests decide which session the dictation has in front).
// Takes the reply commands the processing hands over, and removes live-typed commands as told.
class RecordingReplyHandler final : public ReplyCommandHandler {
public:
    // Filled in order of arrival. begin() completes at once, so a test can read the command as
    // soon as the processing has returned.
    std::vector<ReplyCommand> begun;
    // The answer to a removal request; false plays a field from which the live-typed words could
    // not be taken.
    bool removes = true;
    int removals = 0;

    QCoro::Task<> begin(ReplyCommand command) override
    {
        begun.push_back(std::move(command));
        co_return;
    }
    QCoro::Task<bool> removeLiveTypedCommand(std::shared_ptr<LiveTranscriptionDeliveryState>) override
    {
        ++removals;
        co_return removes;
    }
};

// The callbacks given to the processing capture the fixture itself, so the processing has to end
// before the members they write to. Tests configure the settings, the prompts and m_commandConfig
// after SetUp and before they process a session.
class QueuedSessionProcessingTest : public CloudClientFixture {
protected:
    // The order is fixed by what each part needs: the base fixture first, then the stores built on
    // its servers and clock, then the processing, and last the dictation, which may be handed that
    // processing as its runner.
    void SetUp() override
    {
        CloudClientFixture::SetUp();
        // A fatal assertion leaves only the function it stands in, so a failure in the base SetUp
        // would otherwise run on into code that needs its servers.
        if (HasFatalFailure())
            return;
        m_commandConfig = geminiConfig(); // the servers' addresses are known now
        // The configuration is passed as a lambda that returns m_commandConfig as it is at the
        // time of the call, so a test that assigns another provider later is still heard.
        m_prompts.emplace(PromptStore::Dependencies{m_scratch.shared, m_clock, [this] { return m_commandConfig; }});
        m_entitlements.emplace(m_identity, m_formatCache, m_scratch.shared, m_network, m_clock,
                               [this] { return m_managedConfig; });
        m_voiceCommands.emplace(service(), [this] { return m_commandConfig; });
        m_enhancer.emplace(service());

        // The arguments are positional: the collaborators first, then the callbacks for building
        // the prompt, delivering, concluding, logging and finding the reply handler.
        QueuedSessionProcessing::Dependencies dependencies{
            service(), *m_prompts, *m_entitlements, m_registry, *m_voiceCommands, *m_enhancer,
            m_scratch.shared, m_clock, m_scheduler,
            [this](const EnhancementPromptInputs &inputs) {
                m_promptInputs.push_back(inputs);
                return kPromptMarker;
            },
            [this](QString text, QueuedRecordingSession, bool noWritableTarget, bool failed,
                   DictationRun &) -> QCoro::Task<FinalDeliveryOutcome> {
                // Nothing is written to the inserter here, so the count of writes taken at this
                // moment covers live typing alone and shows whether it came before the delivery.
                m_deliveries.push_back({text, noWritableTarget, failed, m_inserter.writes.size()});
                co_return FinalDeliveryOutcome{true, InsertionResult::verified, false};
            },
            [this](SessionProcessingState state, DictationRun &, std::function<bool()>) -> QCoro::Task<> {
                // The state is taken over whole, which lets a test inspect it after the run that
                // produced it has ended.
                m_concluded.push_back(std::move(state));
                co_return;
            },
            [this](const QString &line) { m_lines.append(line); },
            [this]() -> ReplyCommandHandler * { return m_replyHandler ? &*m_replyHandler : nullptr; }};
        m_processing = std::make_unique<QueuedSessionProcessing>(std::move(dependencies));

        // In the default case sessions queued by the dictation stop at m_runner, where a test
        // picks them up from its sessions and runs. The cast gives both branches of the
        // conditional the common base type, which the two unrelated classes would not have by
        // themselves.
        QueuedSessionProcessor &runner = m_queueRunsProcessing ? static_cast<QueuedSessionProcessor &>(*m_processing)
                                                                : m_runner;
        // Made before the dictation because its capsule and results presenters are passed to it
        // just below.
        m_presenters = std::make_unique<talvenor::testing::TestPresenters>(
            talvenor::testing::TestPresenters::Views{.capsule = m_capsule, .clock = m_clock, .capture = m_capture});
        Dictation::Dependencies dictation{m_capture, m_clock, m_presenters->capsule, m_presenters->results, runner,
                                           m_scratch.settings};
        dictation.liveInserter = &m_inserter;
        // Makes a new target with an empty capture at each call, so takes do not share one and
        // none has a focused element.
        dictation.captureTarget = [] { return std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{}); };
        m_capture.clock = &m_clock;
        m_dictation = std::make_unique<Dictation>(std::move(dictation));
        // Keeps the last state announced; until the controller announces one, m_state stays
        // default-constructed.
        QObject::connect(&m_dictation->controller(), &RecordingSessionCoordinator::stateChanged,
                         [this](const AppState &state) { m_state = state; });
    }

    // The dictation goes before the processing because its queue may be using that processing as
    // its runner.
    void TearDown() override
    {
        m_dictation.reset(); // cancels the processing it runs
        m_processing.reset();
        // Cancelled coroutines end through the event loop, so it runs a little longer while the
        // fake servers and the fixture's members still exist.
        settle(100ms);
        CloudClientFixture::TearDown();
    }

    // Runs the event loop for the full duration and does not return early, which suits checks that
    // something does not happen. Where something is expected, the tests use QTest::qWaitFor, which
    // returns as soon as its condition holds.
    static void settle(std::chrono::milliseconds duration = 20ms)
    {
        const QDeadlineTimer deadline(duration);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // Changes the one switch on a copy and stores the copy, so the other prompt settings survive.
    // Tests that expect a prompted or enhanced result without calling this rely on the switch
    // being on from the start.
    void setEnhancement(bool enabled)
    {
        PromptConfiguration config = m_prompts->config();
        config.aiEnhancementEnabled = enabled;
        m_prompts->setConfig(config);
    }

    // The audio and the duration agree: 16000 samples are one second at 16 kHz. A test that later
    // sets a longer duration changes the declared length alone and leaves the audio as it is.
    // Target, live delivery and acceleration ID stay unset until a test adds them.
    static QueuedRecordingSession sessionWith(const MultimodalConfig &config)
    {
        QueuedRecordingSession session;
        session.id = QUuid::createUuid();
        session.audio = tone(16000);
        session.duration = 1.0;
        session.modelConfiguration = SessionModelConfiguration::capture(config);
        return session;
    }

    // A segmentation session registered for `session`, already released, whose speech answer is
    // `answer`.
    void segment(QueuedRecordingSession &session, TextResult answer)
    {
        // The operation ignores its audio and its configuration. As TextResult holds either a text
        // or an error, the same helper also plays a segmented transcript that failed.
        segment(session, [answer](std::vector<float>, QStringList, MultimodalConfig,
                                  RequestContext) -> QCoro::Task<TextResult> { co_return answer; });
    }

    // The same with a speech request that never answers: it ends only when it is cancelled.
    void segmentUnanswered(QueuedRecordingSession &session)
    {
        segment(session, [this](std::vector<float>, QStringList, MultimodalConfig,
                                RequestContext context) -> QCoro::Task<TextResult> {
            // The coroutine needs the flag after its suspensions, so it keeps a reference of its
            // own; the copy in m_segmentRequests lets the test see both that the request began and
            // whether it was cancelled.
            const std::shared_ptr<CancellationFlag> cancellation = context.cancellation;
            m_segmentRequests.push_back(cancellation);
            AsyncWakeup wakeup;
            // The wakeup is also the context object of the connection, so the connection ends with
            // the coroutine's frame and cannot wake something already destroyed.
            QObject::connect(cancellation.get(), &CancellationFlag::cancelled, &wakeup, [&wakeup] { wakeup.wake(); });
            // The flag is tested before the first wait, which covers a cancel that came before the
            // connection existed; a wake without a cancel merely leads to another wait.
            while (!cancellation->isCancelled())
                co_await wakeup.wait();
            co_return CloudRequestError(RequestCancelled{});
        });
    }

    void segment(QueuedRecordingSession &session, AccelerationTranscribeOperation transcribe)
    {
        AccelerationSession::Settings settings;
        // Taken from the queued session itself, so the segmentation and the session agree on the
        // provider, which decides whether the end of the session concerns the managed allowance.
        settings.speechConfiguration = SessionModelConfiguration::of(session);
        settings.supportsLiveSegmentation = true;
        settings.transcribe = std::move(transcribe);
        // The voice detector factory answers with an error, so these tests need no detection model
        // and the transcript depends on the transcribe operation alone.
        auto acceleration = AccelerationSession::start(
            {m_scheduler, m_clock, m_logger,
             [] { return VoiceDetectorCreation(VoiceDetectorError(InferenceError{QStringLiteral("no model")})); },
             QStringLiteral("test.segmentation"), {}},
            std::move(settings));
        // All the audio goes in before the release, which marks the end of the input.
        acceleration->append(session.audio.samples());
        acceleration->release();
        // The registry takes over the session and the queued session keeps just its ID. A later
        // find() that returns null is therefore how the tests see that the processing has finished
        // the segmentation and let it go.
        session.accelerationID = m_registry.add(std::move(acceleration)).id();
    }

    // One second of audio recorded through the controller and queued by its stop.
    void recordOneTake()
    {
        // Starting is asynchronous: the fake source has to complete the start, and the controller
        // has to hold a recorder, before audio is fed in.
        m_dictation->controller().startRecording();
        m_capture.finishStart();
        // A failed assertion here leaves this helper but not the calling test, which is why
        // callers wrap the helper in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_dictation->controller().hasAudioRecorder(); }, 5000));
        m_capture.capture(1.0, 0.2f);
        settle();
        m_dictation->controller().stopRecording();
    }

    // The run of `session`, reporting to the presenter as the runs of its own queue do.
    std::shared_ptr<DictationRun> runOf(const QueuedRecordingSession &session)
    {
        // Makes a new run at each call. Finishing one session twice through the helpers therefore
        // goes through two runs that share a session ID.
        auto run = std::make_shared<DictationRun>(session, *m_dictation);
        // Without this the capsule would hear nothing of the run, and a check that it shows no
        // waiting message would hold for the wrong reason.
        m_dictation->presentRun(*run);
        return run;
    }

    void process(const QueuedRecordingSession &session)
    {
        // Runs the event loop until the coroutine has ended, with a flag that nobody cancels, so
        // deliveries, conclusions and log lines can be checked right after the call.
        QCoro::waitFor(m_processing->processQueuedRecording(runOf(session), std::make_shared<CancellationFlag>()));
    }

    // A null acceleration means that there is no segmentation to close, as with a session that
    // never had one or whose segmentation is already gone.
    void finishQueuedSession(const QueuedRecordingSession &session, AccelerationSession *acceleration)
    {
        m_processing->finishQueuedSession(*runOf(session), acceleration);
    }

    // Counts on the server's side: a read whose request is still on its way is not included, so
    // tests settle or wait before they trust the number.
    int entitlementReads() const
    {
        int count = 0;
        for (const auto &received : m_backend.received())
            count += received.request.decodedPath().endsWith(QLatin1String("/v1/entitlement")) ? 1 : 0;
        return count;
    }

    // Matches a whole line exactly. Where a line ends in variable text, such as an error, the
    // tests use m_lines.filter, which finds lines containing the given part.
    bool logged(const QString &line) const { return m_lines.contains(line); }

    struct Delivery {
        QString text;
        bool noWritableTarget = false;
        bool failed = false;
        // Writes the live inserter had received when the delivery was called; 1 means that one
        // piece of live typing went in first.
        std::size_t liveWritesBefore = 0;
    };

    bool m_queueRunsProcessing = false; // the dictation's queue hands its sessions to m_processing
    // An entry is added when the operation is called, not when the segmentation is set up, so the
    // size tells whether a request is really under way.
    std::vector<std::shared_ptr<CancellationFlag>> m_segmentRequests; // of segmentUnanswered
    ScratchDictationSettings m_scratch;
    AccelerationScheduler m_scheduler{m_clock};
    DebugLogger m_logger;
    AccelerationSessionRegistry m_registry;
    MultimodalConfig m_commandConfig; // what voice commands are sent with
    std::optional<PromptStore> m_prompts;
    std::optional<ManagedEntitlementStore> m_entitlements;
    std::optional<VoiceCommandPostProcessor> m_voiceCommands;
    std::optional<TranscriptionEnhancementProcessor> m_enhancer;
    FakeCaptureSource m_capture;
    FakeCapsule m_capsule;
    FakeProcessor m_runner;
    ScriptedInserter m_inserter{m_clock};
    AppState m_state;
    // Declared before the dictation that uses its presenters, so it is also destroyed after it.
    std::unique_ptr<talvenor::testing::TestPresenters> m_presenters;
    std::unique_ptr<Dictation> m_dictation;
    std::unique_ptr<QueuedSessionProcessing> m_processing;
    std::optional<RecordingReplyHandler> m_replyHandler; // none: the program without a reply assistant
    // The vectors from here on are declared after m_processing and would be destroyed before it,
    // although its callbacks write to them. TearDown has to reset the processing explicitly for
    // that reason.
    std::vector<Delivery> m_deliveries;
    std::vector<SessionProcessingState> m_concluded;
    std::vector<EnhancementPromptInputs> m_promptInputs;
    QStringList m_lines;
};

// With the flag cancelled before the call, the processing returns ahead of its first log line and
// leaves the segmentation registered. A cancel that arrives midway, as in the next test, closes it
// instead.
TEST_F(QueuedSessionProcessingTest, AlreadyCancelledSessionIsLeftAsItWas)
{
    QueuedRecordingSession session = sessionWith(geminiConfig());
    segment(session, QStringLiteral("never read"));
    auto cancellation = std::make_shared<CancellationFlag>();
    cancellation->cancel();

    QCoro::waitFor(m_processing->processQueuedRecording(runOf(session), cancellation));

    EXPECT_NE(m_registry.find(*session.accelerationID), nullptr); // not finished
    EXPECT_TRUE(m_lines.isEmpty());
    EXPECT_TRUE(m_deliveries.empty());
    EXPECT_TRUE(m_concluded.empty());
}

TEST_F(QueuedSessionProcessingTest, CancelWhileTheFieldIsCapturedEndsTheSessionWithoutARequest)
{
    QueuedRecordingSession session = sessionWith(geminiConfig());
    segmentUnanswered(session);
    session.insertionTarget = std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{});
    // A pending capture holds the processing at a known place, after its first log line and before
    // any provider request, which is where the cancel is meant to strike.
    session.insertionTarget->setCapturePending(true);
    auto cancellation = std::make_shared<CancellationFlag>();

    bool isDone = false;
    // A named closure: the coroutine reads its captures after the first suspension, so a
    // temporary one would be gone by then.
    const auto processToEnd = [&]() -> QCoro::Task<> {
        QCoro::Task<> processing = m_processing->processQueuedRecording(runOf(session), cancellation);
        co_await std::move(processing);
        isDone = true;
    };
    auto task = processToEnd();
    settle();
    EXPECT_FALSE(isDone); // still waiting for the field
    EXPECT_TRUE(logged(QStringLiteral("[App] Processing queued recording ") + session.id.toString(QUuid::WithoutBraces)));
    // The segment request has to be running before the cancel, or there would be no flag to
    // examine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_segmentRequests.size() == 1; }, 5000));
    cancellation->cancel();
    // No event loop runs between the cancel and this check, so the cancellation must be passed on
    // by a direct call and not by a queued one.
    EXPECT_TRUE(m_segmentRequests[0]->isCancelled()) << "the segment request stops with the cancel itself";
    ASSERT_TRUE(QTest::qWaitFor([&] { return isDone; }, 5000));

    EXPECT_EQ(m_registry.find(*session.accelerationID), nullptr); // finished: closed and let go
    // The mode is logged once the field wait is over, so a missing line shows that the session did
    // not get past the wait.
    EXPECT_TRUE(m_lines.filter(QStringLiteral("transcription_processing_mode=")).isEmpty());
    EXPECT_TRUE(m_gemini.requests().isEmpty());
    EXPECT_TRUE(m_deliveries.empty());
    EXPECT_TRUE(m_concluded.empty());
}

TEST_F(QueuedSessionProcessingTest, FieldCaptureEndingLetsTheSessionGoOn)
{
    m_gemini.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("hello")}));
    setEnhancement(false);
    QueuedRecordingSession session = sessionWith(geminiConfig());
    session.insertionTarget = std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{});
    session.insertionTarget->setCapturePending(true);
    // Fires inside the event loop that process() runs. Clearing the pending state before that call
    // would skip the very wait this test is about.
    QTimer::singleShot(20, session.insertionTarget.get(), [target = session.insertionTarget] {
        target->setCapturePending(false);
    });

    process(session);

    ASSERT_EQ(m_deliveries.size(), 1u);
    EXPECT_EQ(m_deliveries[0].text, QStringLiteral("hello"));
    EXPECT_TRUE(m_deliveries[0].noWritableTarget); // the target has no focused element
    EXPECT_TRUE(m_promptInputs.empty());             // plain recognition sends no prompt
    EXPECT_TRUE(logged(QStringLiteral("[App] AI enhancement skipped: mode=plainMultimodal")));
    EXPECT_EQ(m_gemini.requests().size(), 1);
}

// Enhancement switched on, a speech model at an OpenAI-compatible address (no instruction goes
// with its audio) and a language model named without its key: the take is not enhanced, and
// nothing on the capsule says it is being polished; the recognised text is delivered as it came.
TEST_F(QueuedSessionProcessingTest, AnOnSwitchWithoutAUsableLanguageModelNeitherEnhancesNorSaysItPolishes)
{
    m_openAI.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("hello there")}));
    setEnhancement(true);
    MultimodalConfig speechOnly = openAIConfig();
    // The language model keeps its name and loses just its key, so being named is not enough to
    // count as usable. A configuration with no language model at all is covered by the translate
    // trigger test further down.
    speechOnly.apiKeys.remove(MultimodalConfig::apiKeyDictionaryKey(ModelRole::language, MultimodalProvider::custom));
    // The run is built here and not by process(), so that its wait signal can be connected before
    // the processing starts.
    const std::shared_ptr<DictationRun> run = runOf(sessionWith(speechOnly));
    std::vector<bool> waits;
    QObject::connect(run.get(), &DictationRun::waitBegan, run.get(), [&waits](bool onLanguageModel) { waits.push_back(onLanguageModel); });
    QCoro::waitFor(m_processing->processQueuedRecording(run, std::make_shared<CancellationFlag>()));

    EXPECT_TRUE(logged(QStringLiteral("[App] AI enhancement skipped: mode=plainMultimodal")));
    EXPECT_EQ(waits, std::vector<bool>{false}) << "the wait is not one on a language model";
    EXPECT_TRUE(m_capsule.waits.empty()) << "no waiting message of an enhancement";
    EXPECT_TRUE(m_promptInputs.empty());
    ASSERT_EQ(m_deliveries.size(), 1u);
    EXPECT_EQ(m_deliveries[0].text, QStringLiteral("hello there"));
    EXPECT_EQ(m_openAI.requests().size(), 1) << "one speech request, no language request";
}

TEST_F(QueuedSessionProcessingTest, QueueHearsOfTheEndOnceAndNeverAfterACancel)
{
    setEnhancement(false);
    m_gemini.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("hello")}));
    int finishes = 0;
    m_processing->process(runOf(sessionWith(geminiConfig())), [&finishes] { ++finishes; });
    EXPECT_EQ(finishes, 0); // never from inside process()
    ASSERT_TRUE(QTest::qWaitFor([&] { return finishes > 0; }, 5000));
    // Leaves time for a second, unwanted call of the finish callback to show up.
    settle(100ms);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(m_deliveries.size(), 1u);

    QueuedRecordingSession cancelled = sessionWith(geminiConfig());
    // The finish callback is not called after a cancel, so the segmentation gives the test
    // something else to observe: the registry becomes empty once the cancelled session has ended.
    segment(cancelled, QStringLiteral("never delivered"));
    m_processing->process(runOf(cancelled), [&finishes] { ++finishes; });
    // Nothing runs the event loop between process() and this, yet the session has already been
    // taken up, so its segmentation is closed, unlike that of a session cancelled beforehand.
    m_processing->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_registry.isEmpty(); }, 5000)); // ended all the same
    settle(100ms);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(m_deliveries.size(), 1u);
}

TEST_F(QueuedSessionProcessingTest, LastManagedSegmentationSessionRereadsTheAllowanceOnce)
{
    QueuedRecordingSession first = sessionWith(managedConfig());
    QueuedRecordingSession second = sessionWith(managedConfig());
    // Both sessions are registered before either ends. Ending the first leaves one managed session
    // open and gives 0 reads, ending the second gives 1, and ending the second again with no
    // segmentation leaves it at 1.
    segment(first, QStringLiteral("one"));
    segment(second, QStringLiteral("two"));

    finishQueuedSession(first, m_registry.find(*first.accelerationID));
    settle(200ms);
    EXPECT_EQ(entitlementReads(), 0); // another managed session is still open

    finishQueuedSession(second, m_registry.find(*second.accelerationID));
    ASSERT_TRUE(QTest::qWaitFor([this] { return entitlementReads() == 1; }, 5000));
    finishQueuedSession(second, nullptr); // a second end closes nothing more
    settle(200ms);
    EXPECT_EQ(entitlementReads(), 1);
    EXPECT_TRUE(m_registry.isEmpty());
}

// The registry empties here just as in the managed case, yet no read follows. An empty registry is
// not enough, then: the session that closed must have been a managed one.
TEST_F(QueuedSessionProcessingTest, OwnProviderSessionNeverRereadsTheAllowance)
{
    QueuedRecordingSession session = sessionWith(geminiConfig());
    segment(session, QStringLiteral("one"));
    finishQueuedSession(session, m_registry.find(*session.accelerationID));
    settle(300ms);
    EXPECT_TRUE(m_registry.isEmpty());
    EXPECT_EQ(entitlementReads(), 0);
}

TEST_F(QueuedSessionProcessingTest, EndingAnotherSessionLeavesTheActiveOneInFront)
{
    // The queue takes a real take for processing and waits on the language model.
    ASSERT_NO_FATAL_FAILURE(recordOneTake());
    // The fake runner does not end the session by itself, so the take stays in front for as long
    // as the test needs.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_runner.sessions.size() == 1; }, 5000));
    const QueuedRecordingSession active = m_runner.sessions[0];
    // Announces a wait on the language model, the kind that makes the capsule show waiting
    // messages.
    m_runner.runs[0]->beginWait(true);

    QueuedRecordingSession other = sessionWith(geminiConfig());
    segment(other, QStringLiteral("other"));
    finishQueuedSession(other, m_registry.find(*other.accelerationID));
    EXPECT_TRUE(m_registry.isEmpty());
    ASSERT_TRUE(m_presenters->capsule.activeProcessingSession().has_value());
    EXPECT_EQ(m_presenters->capsule.activeProcessingSession()->id, active.id);
    // The messages follow the fake clock, so five seconds pass here without any real waiting.
    m_clock.advance(5000ms);
    ASSERT_FALSE(m_capsule.waits.empty()) << "the active take's waiting messages go on";
    EXPECT_EQ(m_capsule.waits.back().sessionID, active.id);

    finishQueuedSession(active, nullptr);
    EXPECT_FALSE(m_presenters->capsule.activeProcessingSession().has_value());
    // The count is taken after the active take has ended; a message timer left running would raise
    // it during the thirty seconds that follow.
    const std::size_t shown = m_capsule.waits.size();
    m_clock.advance(30000ms);
    EXPECT_EQ(m_capsule.waits.size(), shown) << "and end with it";
}

TEST_F(QueuedSessionProcessingTest, LiveTypingTypesTheRestOfTheTranscriptBeforeAnyBranch)
{
    setEnhancement(false);
    // Builds a session whose live typing is complete: the given text is both recognised and
    // verified in the field, and the capture is over, so the rest has to come from the final
    // transcript.
    const auto liveSession = [this](const QString &typed) {
        QueuedRecordingSession session = sessionWith(geminiConfig());
        session.insertionTarget = std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{});
        auto live = std::make_shared<LiveTranscriptionDeliveryState>(session.insertionTarget, false, false);
        live->deliveredText = live->recognizedText = typed;
        live->insertionState = LiveTranscriptionDeliveryState::InsertionState::verified;
        live->captureFinished = true;
        session.liveDelivery = live;
        return session;
    };

    m_gemini.queueAnswer(FakeProviderAnswer::text({QStringLiteral("hello world")}));
    const QueuedRecordingSession typed = liveSession(QStringLiteral("hello"));
    process(typed);
    // "hello" is already in the field and the transcript is "hello world", so the single write is
    // the remainder, including its leading space.
    EXPECT_EQ(m_inserter.texts(), QStringList{QStringLiteral(" world")});
    EXPECT_EQ(typed.liveDelivery->recognizedText, QStringLiteral("hello world"));
    // All the samples of the take now count as recognised, since the final transcript covers the
    // whole recording.
    EXPECT_EQ(typed.liveDelivery->recognizedSamples, 16000);
    ASSERT_EQ(m_deliveries.size(), 1u);
    EXPECT_EQ(m_deliveries[0].liveWritesBefore, 1u);

    // What was typed is not where the transcript starts: live typing is left alone.
    m_gemini.queueAnswer(FakeProviderAnswer::text({QStringLiteral("hello world")}));
    // "yellow" is not a prefix of "hello world", so there is no remainder to type: the write count
    // stays at 1 from the first take and the live state keeps its text. The delivery still takes
    // place.
    const QueuedRecordingSession diverged = liveSession(QStringLiteral("yellow"));
    process(diverged);
    EXPECT_EQ(m_inserter.writes.size(), 1u);
    EXPECT_EQ(diverged.liveDelivery->recognizedText, QStringLiteral("yellow"));
    EXPECT_EQ(m_deliveries.size(), 2u);
}

TEST_F(QueuedSessionProcessingTest, EmptyPromptedAnswerIsReplacedByAPlainRequest)
{
    // An answer without any text parts is a successful request with an empty transcript, not an
    // error, and that is what sets off the plain request.
    m_gemini.queueAnswer(FakeProviderAnswer::text({}));
    m_gemini.queueAnswer(FakeProviderAnswer::text({QStringLiteral("plain words")}));
    process(sessionWith(geminiConfig()));

    ASSERT_EQ(m_gemini.requests().size(), 2);
    EXPECT_TRUE(m_gemini.requests()[0].body.contains(kPromptMarker.toUtf8()));
    EXPECT_FALSE(m_gemini.requests()[1].body.contains(kPromptMarker.toUtf8()));
    ASSERT_EQ(m_deliveries.size(), 1u);
    EXPECT_EQ(m_deliveries[0].text, QStringLiteral("plain words"));
    EXPECT_FALSE(m_deliveries[0].failed);
    ASSERT_EQ(m_concluded.size(), 1u);
    const SessionProcessingState &state = m_concluded[0];
    // The mode keeps what the take set out to do, while the history mode names the request that
    // produced the text. The enhancement counts as failed even though the session itself succeeds.
    EXPECT_EQ(state.mode, Mode::promptedMultimodal);
    EXPECT_EQ(state.historyMode, Mode::plainMultimodal);
    EXPECT_TRUE(state.enhancementFailed);
    EXPECT_FALSE(state.inlineEnhanced);
    EXPECT_FALSE(state.enhancementApplied);
    EXPECT_TRUE(logged(QStringLiteral("[App] enhancement=inline_empty fallback=plain_multimodal")));
}

TEST_F(QueuedSessionProcessingTest, FailedFallbackFailsTheSessionWithItsError)
{
    m_gemini.queueAnswer(FakeProviderAnswer::text({}));
    // The first request succeeds with nothing and the second fails, so there is no text from
    // either and the error of the second becomes that of the session.
    m_gemini.queueAnswer(FakeProviderAnswer::failing(500, "{}"));
    process(sessionWith(geminiConfig()));

    ASSERT_EQ(m_concluded.size(), 1u);
    const SessionProcessingState &state = m_concluded[0];
    EXPECT_TRUE(state.failed);
    EXPECT_TRUE(state.error.has_value());
    // The history mode changes only when the plain request brings a text; here it stays at the
    // mode the take began with.
    EXPECT_EQ(state.historyMode, Mode::promptedMultimodal);
    EXPECT_TRUE(state.finalText.isEmpty());
    // A failed session is still handed to the delivery, marked as failed, so both callbacks are
    // called on this path as well.
    ASSERT_EQ(m_deliveries.size(), 1u);
    EXPECT_TRUE(m_deliveries[0].failed);
    EXPECT_EQ(m_lines.filter(QStringLiteral("[App] inline_fallback=failed error=")).size(), 1);
}

TEST_F(QueuedSessionProcessingTest, PromptedAnswerIsTakenAsEnhanced)
{
    PromptConfiguration config = m_prompts->config();
    // The source context below carries the same name and identifier as this entry, which makes its
    // instruction the one that reaches the prompt inputs.
    config.appPrompts = {AppPrompt{QUuid::createUuid(), QStringLiteral("Mail"), QStringLiteral("org.example.Mail"),
                                   {QStringLiteral("Be brief")}}};
    m_prompts->setConfig(config);
    m_prompts->addGlossaryTerm(QStringLiteral("Talvenor"), PromptStore::VocabularySync::skip);
    QueuedRecordingSession session = sessionWith(geminiConfig());
    // The context level follows this declared duration, 15 s giving shortTerm, although the audio
    // is still one second long.
    session.duration = 15.0;
    session.sourceContext = RecordingSessionSourceContext{QStringLiteral("Mail"), QStringLiteral("org.example.Mail"),
                                                          QStringLiteral("Inbox"), std::nullopt};
    // The parts are joined without a separator: the space in "Polished words." belongs to the
    // first part.
    m_gemini.queueAnswer(FakeProviderAnswer::text({QStringLiteral("Polished "), QStringLiteral("words.")}));
    process(session);

    ASSERT_EQ(m_promptInputs.size(), 1u);
    const EnhancementPromptInputs &inputs = m_promptInputs[0];
    EXPECT_EQ(inputs.contextLevel, ContextLevel::shortTerm);
    EXPECT_EQ(inputs.appPrompt, QStringLiteral("Be brief"));
    EXPECT_EQ(inputs.glossaryTerms, QStringList{QStringLiteral("Talvenor")});
    EXPECT_EQ(inputs.realtimeContext.windowTitle, QStringLiteral("Inbox"));
    EXPECT_EQ(inputs.baseInstruction, m_prompts->activeBaseInstruction().value_or(QString()));
    EXPECT_FALSE(inputs.baseInstruction.isEmpty());

    EXPECT_EQ(m_gemini.requests().size(), 1); // no separate enhancement
    ASSERT_EQ(m_concluded.size(), 1u);
    const SessionProcessingState &state = m_concluded[0];
    EXPECT_EQ(state.historyMode, Mode::promptedMultimodal);
    EXPECT_TRUE(state.inlineEnhanced);
    EXPECT_TRUE(state.enhancementApplied);
    EXPECT_FALSE(state.enhancementFailed);
    EXPECT_EQ(state.finalText, QStringLiteral("Polished words."));
    EXPECT_EQ(state.prompt, kPromptMarker);
    EXPECT_TRUE(logged(QStringLiteral("[App] enhancement=inline model=gemini-2.5-flash")));
}

TEST_F(QueuedSessionProcessingTest, FailedSegmentedTranscriptGoesStraightToDelivery)
{
    // Translation is switched on so that the voice command branch is open, and the missing request
    // shows that a failed transcript does not enter it.
    m_scratch.settings.setAutoTranslateEnabled(true);
    QueuedRecordingSession session = sessionWith(geminiConfig());
    segment(session, CloudRequestError(MultimodalServiceError::of(MultimodalServiceError::Kind::invalidResponse)));
    process(session);

    ASSERT_EQ(m_deliveries.size(), 1u);
    EXPECT_TRUE(m_deliveries[0].failed);
    EXPECT_TRUE(m_deliveries[0].text.isEmpty());
    EXPECT_TRUE(m_gemini.requests().isEmpty()); // no command, no enhancement
    EXPECT_TRUE(m_lines.filter(QStringLiteral("postprocess_branch=unavailable")).isEmpty());
    EXPECT_EQ(m_registry.find(*session.accelerationID), nullptr);
}

TEST_F(QueuedSessionProcessingTest, SegmentedTranscriptIsEnhancedOrCommandedLikeAnyOther)
{
    // This is the provider that voice commands are sent with; it is set apart from the
    // configuration each session carries.
    m_commandConfig = openAIConfig();
    QueuedRecordingSession enhanced = sessionWith(openAIConfig());
    segment(enhanced, QStringLiteral("hello there"));
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("Hello there.")}));
    process(enhanced);
    ASSERT_EQ(m_concluded.size(), 1u);
    EXPECT_EQ(m_concluded[0].mode, Mode::nativeASRWithLanguageEnhancement);
    EXPECT_EQ(m_concluded[0].finalText, QStringLiteral("Hello there."));
    EXPECT_TRUE(m_concluded[0].enhancementApplied);
    EXPECT_FALSE(m_concluded[0].enhancementFailed);
    // The transcript came from the segmentation, so the one request is the enhancement.
    EXPECT_EQ(m_openAI.requests().size(), 1);
    EXPECT_TRUE(m_lines.filter(QStringLiteral("postprocess_branch=unavailable")).isEmpty());

    m_scratch.settings.setAutoTranslateEnabled(true);
    m_scratch.settings.setTranslateTriggerOverride(QStringLiteral("Please translate"));
    // Moves commands to the other provider, whose request count has been zero so far in this test.
    m_commandConfig = geminiConfig();
    QueuedRecordingSession commanded = sessionWith(geminiConfig());
    segment(commanded, QStringLiteral("Please translate good morning"));
    // The command's answer is JSON and the delivery receives just the value of translatedText.
    m_gemini.queueAnswer(FakeProviderAnswer::text({QStringLiteral("{\"translatedText\":\"Guten Morgen\"}")}));
    process(commanded);
    ASSERT_EQ(m_deliveries.size(), 2u);
    EXPECT_EQ(m_deliveries[1].text, QStringLiteral("Guten Morgen"));
    // The one request is the command itself: the segmentation supplied the transcript, and no
    // separate enhancement follows although enhancement is still on.
    EXPECT_EQ(m_gemini.requests().size(), 1);
}

TEST_F(QueuedSessionProcessingTest, ReplyCommandWithoutAReplyAssistantIsDeliveredAsDictation)
{
    m_scratch.settings.setLabsEnabled(true);
    m_scratch.settings.setLabsReplyAssistantEnabled(true);
    setEnhancement(false);
    // The Chinese opening, "help me reply", works as a trigger without any override being set.
    // With nobody to take the command, it is delivered along with the words after it.
    const QString spoken = QStringLiteral("帮我回复 see you at noon");
    m_gemini.queueAnswer(FakeProviderAnswer::text({spoken}));
    process(sessionWith(geminiConfig()));

    EXPECT_TRUE(logged(SessionPostprocessing::unavailableBranchLine(QStringLiteral("reply_assistant"))));
    ASSERT_EQ(m_deliveries.size(), 1u);
    EXPECT_EQ(m_deliveries[0].text, spoken);
    EXPECT_EQ(m_gemini.requests().size(), 1);
}

TEST_F(QueuedSessionProcessingTest, ReplyCommandGoesToTheReplyAssistantInsteadOfBeingDelivered)
{
    // Filling the handler after SetUp is enough because the processing gets it through a lambda
    // that looks at the optional when called.
    m_replyHandler.emplace();
    m_scratch.settings.setLabsEnabled(true);
    m_scratch.settings.setLabsReplyAssistantEnabled(true);
    setEnhancement(false);
    const QString spoken = QStringLiteral("帮我回复 see you at noon");
    m_gemini.queueAnswer(FakeProviderAnswer::text({spoken}));
    QueuedRecordingSession session = sessionWith(geminiConfig());
    session.duration = 20.0;
    process(session);

    ASSERT_EQ(m_replyHandler->begun.size(), 1u);
    const ReplyCommand &command = m_replyHandler->begun[0];
    // The instruction is the whole spoken text, trigger included, and is the same as the raw
    // command here.
    EXPECT_EQ(command.instruction, spoken);
    EXPECT_EQ(command.rawCommand, spoken);
    EXPECT_EQ(command.session.id, session.id);
    EXPECT_EQ(command.contextLevel, ContextLevel::shortTerm) << "from the take's 20 s";
    EXPECT_EQ(m_replyHandler->removals, 0) << "only a segmented take's live typing is taken out";
    EXPECT_TRUE(m_deliveries.empty());
    EXPECT_TRUE(m_concluded.empty()) << "the reply keeps its own history row";
    EXPECT_FALSE(logged(SessionPostprocessing::unavailableBranchLine(QStringLiteral("reply_assistant"))));
}

// A segmented take's reply command first has its live-typed words taken out of the field; when
// they cannot be, the reply does not run and the take is delivered as dictation.
TEST_F(QueuedSessionProcessingTest, ASegmentedReplyCommandRunsOnlyOnceItsLiveTypedWordsAreTakenOut)
{
    m_scratch.settings.setLabsEnabled(true);
    m_scratch.settings.setLabsReplyAssistantEnabled(true);
    setEnhancement(false);
    const QString spoken = QStringLiteral("帮我回复 see you at noon");
    for (const bool removes : {true, false}) {
        SCOPED_TRACE(removes ? "removed" : "not removed");
        // Replaces the handler of the previous round, so its commands and removals start again
        // from nothing; the deliveries are cleared below for the same reason.
        m_replyHandler.emplace();
        m_replyHandler->removes = removes;
        m_deliveries.clear();
        m_commandConfig = geminiConfig();
        QueuedRecordingSession session = sessionWith(geminiConfig());
        segment(session, spoken);
        process(session);

        // The removal is asked for in both rounds although this session carries no live delivery:
        // being segmented is what decides it. The answer then chooses between the reply and an
        // ordinary delivery.
        EXPECT_EQ(m_replyHandler->removals, 1);
        EXPECT_EQ(m_replyHandler->begun.size(), removes ? 1u : 0u);
        ASSERT_EQ(m_deliveries.size(), removes ? 0u : 1u);
        if (!removes) {
            EXPECT_EQ(m_deliveries[0].text, spoken);
        }
    }
}

TEST_F(QueuedSessionProcessingTest, VoiceCommandsReplaceTheTextOrKeepItWithTheFailure)
{
    m_scratch.settings.setAutoTranslateEnabled(true);
    m_scratch.settings.setTranslateTriggerOverride(QStringLiteral("Please translate"));
    setEnhancement(false);
    const QString spoken = QStringLiteral("Please translate good morning");

    m_gemini.queueAnswer(FakeProviderAnswer::text({spoken}));
    // The first answer is the transcript and the second belongs to the command it triggers, so the
    // order in the queue matters.
    m_gemini.queueAnswer(FakeProviderAnswer::text({QStringLiteral("{\"translatedText\":\"Guten Morgen\"}")}));
    process(sessionWith(geminiConfig()));
    ASSERT_EQ(m_deliveries.size(), 1u);
    EXPECT_EQ(m_deliveries[0].text, QStringLiteral("Guten Morgen"));

    m_gemini.queueAnswer(FakeProviderAnswer::text({spoken}));
    m_gemini.queueAnswer(FakeProviderAnswer::failing(500, "{}"));
    process(sessionWith(geminiConfig()));
    ASSERT_EQ(m_deliveries.size(), 2u);
    // The spoken text is kept, and the failure follows on a line of its own as the message key.
    EXPECT_EQ(m_deliveries[1].text, spoken + QStringLiteral("\npostprocess.error.failed"));
    // A transcript exists, so the session is not a failure even though its command was.
    EXPECT_FALSE(m_deliveries[1].failed);
    EXPECT_EQ(m_lines.filter(QStringLiteral("[App] Voice command post-process failed: ")).size(), 1);
    // Two requests for each of the two takes, one for speech and one for the command, which also
    // shows that the failed command is not sent a second time.
    EXPECT_EQ(m_gemini.requests().size(), 4);
}

TEST_F(QueuedSessionProcessingTest, TranslateTriggerWithoutALanguageModelIsPlainDictation)
{
    m_scratch.settings.setAutoTranslateEnabled(true);
    m_scratch.settings.setTranslateTriggerOverride(QStringLiteral("Please translate"));
    MultimodalConfig config = openAIConfig();
    // Removes the language model altogether. The trigger is spoken, but with no model to carry it
    // out the take is handled as if no trigger had been found, and the log line says so.
    config.language.reset();
    const QString spoken = QStringLiteral("Please translate good morning");
    m_openAI.queueAnswer(FakeProviderAnswer::text({spoken}));
    process(sessionWith(config));

    ASSERT_EQ(m_deliveries.size(), 1u);
    EXPECT_EQ(m_deliveries[0].text, spoken);
    EXPECT_EQ(m_openAI.requests().size(), 1);
    EXPECT_TRUE(logged(QStringLiteral("[App] postprocess_voice_command=skipped:no_trigger")));
}

TEST_F(QueuedSessionProcessingTest, SeparateEnhancementKeepsTheTranscriptWhenItFails)
{
    m_commandConfig = openAIConfig();
    // The separate enhancement takes two requests to the same fake: the speech answer has to be
    // queued first, then the polished text.
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("hello there")}));
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("Hello there.")}));
    process(sessionWith(openAIConfig()));
    ASSERT_EQ(m_concluded.size(), 1u);
    EXPECT_EQ(m_concluded[0].mode, Mode::nativeASRWithLanguageEnhancement);
    EXPECT_EQ(m_concluded[0].finalText, QStringLiteral("Hello there."));
    EXPECT_TRUE(m_concluded[0].enhancementApplied);
    EXPECT_FALSE(m_concluded[0].enhancementFailed);

    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("hello again")}));
    m_openAI.queueAnswer(FakeProviderAnswer::failing(500, "{}"));
    process(sessionWith(openAIConfig()));
    ASSERT_EQ(m_concluded.size(), 2u);
    // A failed enhancement falls back to the recognised text, and the two flags together
    // distinguish this from a take for which no enhancement was tried.
    EXPECT_EQ(m_concluded[1].finalText, QStringLiteral("hello again"));
    EXPECT_FALSE(m_concluded[1].enhancementApplied);
    EXPECT_TRUE(m_concluded[1].enhancementFailed);
    // One line from each take, since the list collects over the whole test.
    EXPECT_EQ(m_lines.filter(QStringLiteral("[App] postprocess_voice_command=skipped:no_trigger")).size(), 2);
}

// The dictation's own queue runs the processing.
class ProcessingThroughTheQueueTest : public QueuedSessionProcessingTest {
protected:
    // Set in the constructor because SetUp reads it once, when it chooses the runner for the
    // dictation.
    ProcessingThroughTheQueueTest() { m_queueRunsProcessing = true; }
};

// Follows a take through the controller, the queue and the processing. The fixture gives the
// dictation no model configuration, so the take fails before any provider is asked, and the queue
// must still become free for the next one.
TEST_F(ProcessingThroughTheQueueTest, TakeWithoutAConfigurationFailsAsDisabledAndTheQueueEmpties)
{
    ASSERT_NO_FATAL_FAILURE(recordOneTake());
    // The conclusion may be recorded before the queue learns that the session has ended, so both
    // are waited for.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_concluded.empty() && m_dictation->queue().state().isIdle(); },
                                5000));
    settle(100ms);

    ASSERT_EQ(m_deliveries.size(), 1u);
    EXPECT_TRUE(m_deliveries[0].failed);
    EXPECT_EQ(serviceErrorKind(m_concluded[0].error), MultimodalServiceError::Kind::serviceDisabled);
    EXPECT_FALSE(m_presenters->capsule.activeProcessingSession().has_value());
    EXPECT_EQ(m_state.kind, AppState::Kind::idle);
    EXPECT_TRUE(m_gemini.requests().isEmpty());
}

TEST(DirectInsertRule, ReplacementOfASwitchedOffActionKeepsTheTextBefore)
{
    // The last field says whether the action replaces the text. The third argument of
    // directInsertText says whether the action is switched on: a replacement gives "before" when
    // off and "after" when on, while a result that replaces nothing gives "after" even when off.
    const NormalizedTranscript replacing{QStringLiteral("after"), {PostprocessAction::translate, QStringLiteral("after"), true}};
    const NormalizedTranscript appending{QStringLiteral("after"), {PostprocessAction::none, QStringLiteral("after"), false}};
    EXPECT_EQ(SessionPostprocessing::directInsertText(QStringLiteral("before"), replacing, false), QStringLiteral("before"));
    EXPECT_EQ(SessionPostprocessing::directInsertText(QStringLiteral("before"), replacing, true), QStringLiteral("after"));
    EXPECT_EQ(SessionPostprocessing::directInsertText(QStringLiteral("before"), appending, false), QStringLiteral("after"));
}

} // namespace
