// A spoken reply command carried out by the dictation: the panel while the draft is requested,
// the draft shown and kept in history, another draft for the same reply, and the outcomes that
// arrive for a reply no longer shown; over the fake insertion platform, a window picture and a
// real history store.
#include "DictationConfigs.h"
#include "dictation/TestPresenters.h"
#include "dictation/assembly/Dictation.h"
#include "dictation/capture/DictationController.h"
#include "dictation/reply/ReplyAssistant.h"
#include "dictation/take/SessionModelConfiguration.h"
#include "history/DashboardStatsStore.h"
#include "segmentation/AccelerationScheduler.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "history/support/HistoryStoreFixture.h"
#include "insertion/DeliveryFixture.h"
#include "session/FakeResultPanel.h"
#include "session/ScriptedInserter.h"
#include "session/SessionFakes.h"
#include "transports/AsyncWakeup.h"

#include <QtTest/QTest>

namespace talvenor {
namespace {

using testing::FakeResultPanel;

// The chat program's window, as the windowing system lists and shows it.
class ChatWindowPictures final : public WindowCapture {
public:
    // A test clears this to stand for a missing permission. requestCaptureAccess answers false
    // either way, so asking for access cannot lift the refusal.
    bool allowed = true;
    bool isCaptureAllowed() override { return allowed; }
    bool requestCaptureAccess() override { return false; }
    double pixelsPerPoint() const override { return 1; }
    WindowListOutcome windows() override
    {
        // The process id is the one of the fake insertion world, so a target captured there and
        // this window belong to the same program.
        return QList<CapturableWindow>{
            {7, testing::FakeInsertionWorld::kPid, QStringLiteral("qt_text_app"), QRectF(0, 0, 480, 320)}};
    }
    WindowImageOutcome captureWindow(quint64, QSize size) override
    {
        // The picture takes whatever size is asked for. A QImage made from a size alone has
        // undefined pixels, so it is filled before it is handed out.
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        return picture;
    }
};

// An accessible tree the reply never reads here: the configuration has no language model.
class UnreadConversation final : public ReplyAccessibilityElementReading {
public:
    // Every answer is the empty one: no living program, no process, no node. Evidence that reaches
    // the draft function in these tests therefore cannot have been read from this tree.
    bool isApplicationAlive(const TextApplicationIdentity &) override { return false; }
    std::optional<qint64> processIdentifier(const AccessibleElementPtr &) override { return std::nullopt; }
    std::optional<AccessibleNodeSnapshot> snapshot(const AccessibleElementPtr &) override { return std::nullopt; }
};

// A vision model of the user's own endpoint and no language model: every draft is written
// from a picture of the window.
MultimodalConfig visionOnly()
{
    // The vision role is a copy of the speech role, which is why the history row names
    // whisper-chat twice, as multimodal:whisper-chat and as image:whisper-chat.
    MultimodalConfig config = testing::dictationConfigs::customEndpoint(false);
    config.vision = config.speechRecognition;
    return config;
}

// Builds a whole Dictation over fakes and drives the reply assistant it creates, either directly
// through begin and retry or through the actions the panel received. Only the drafting itself is
// scripted: requests are noted in m_sent and answered from m_answers.
class ReplyAssistantTest : public testing::HistoryStoreFixture, public testing::DeliveryFixture {
protected:
    void SetUp() override
    {
        // The store has to be open before the presenters are built, because m_history is
        // dereferenced for their write-back dependencies.
        open();
        m_presenters = std::make_unique<talvenor::testing::TestPresenters>(talvenor::testing::TestPresenters::Views{
            .capsule = m_capsule,
            .clock = m_dictationClock,
            .capture = m_capture,
            .resultPanel = TextResultWriteBack::Dependencies{
                .delivery = m_delivery, .history = *m_history, .generateSnapshot = [] {}}});
        // The fake views are attached before the Dictation exists, so nothing it presents can be
        // missed by them.
        m_preview.follow(m_presenters->results);
        m_panel.follow(m_presenters->results);
        Dictation::Dependencies dependencies{m_capture, m_dictationClock, m_presenters->capsule, m_presenters->results,
                                             m_processor, m_settings.settings};
        dependencies.preparation = &m_preparation;
        dependencies.liveInserter = &m_inserter;
        dependencies.log = [this](const QString &line) { m_log << line; };
        dependencies.reply.emplace(ReplyAssistant::Services{
            .reader = m_reader,
            .capture = m_pictures,
            .draft = [this](ReplyDraftContext evidence, ReplyRequest request, MultimodalConfig,
                            RequestContext) -> QCoro::Task<ReplyDraftResult> {
                // The request is noted before any waiting, so a test can see in m_sent that a
                // draft is under way while its answer is still held back.
                m_sent.push_back({std::move(evidence), std::move(request)});
                // The flag is checked again after each wake-up. A test must clear m_isHeld before
                // it wakes m_release, or the request goes back to waiting.
                while (m_isHeld)
                    co_await m_release.wait();
                // Each request uses up one answer, and takeFirst needs a non-empty list: a test
                // has to queue one answer for every request it expects, attempts after a rate
                // limit included.
                co_return m_answers.takeFirst();
            },
            .scheduling = [this](const QUuid &) { return m_scheduling; },
            .uptimeSeconds = [] { return 100.0; },
            .openScreenCaptureSettings = [this] {
                // Counts the openings and reports success, so no real settings window appears.
                ++m_settingsOpened;
                return true;
            }});
        m_dictation = std::make_unique<Dictation>(std::move(dependencies));
        m_assistant = m_dictation->replyAssistant();
        // Counts how often the presenter announces the end of a reply, whether or not a draft was
        // ever shown for it.
        QObject::connect(&m_presenters->results, &ResultPresenter::replyClosed, [this] { ++m_presentationsEnded; });
    }

    QueuedRecordingSession session(TextInsertionService::TargetPtr target)
    {
        QueuedRecordingSession session;
        session.id = QUuid::createUuid();
        // 16000 samples stand for the 1.0 second given as duration, which is a rate of 16 kHz.
        session.audio = std::vector<float>(16000, 0.1f);
        session.duration = 1.0;
        session.insertionTarget = std::move(target);
        // The configuration travels with the session. It decides that the draft is made from a
        // picture, and its model names end up in the history row.
        session.modelConfiguration = SessionModelConfiguration::capture(visionOnly());
        return session;
    }

    ReplyCommand request(TextInsertionService::TargetPtr target)
    {
        // The three texts are equal, so one string serves to check both the instruction sent and
        // the original text stored. The realtime level shows up in the row as contextLevelUsed 1.
        return {.instruction = QStringLiteral("Reply say I will be late"),
                .command = QStringLiteral("Reply say I will be late"),
                .rawCommand = QStringLiteral("Reply say I will be late"),
                .session = session(std::move(target)),
                .contextLevel = ContextLevel::realtime,
                .systemPrompt = QStringLiteral("prompt")};
    }

    // Runs `task` until it ends, letting the event loop turn.
    void finish(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

    // This refers to the presenter's own state, which changes on a retry or a close. Copy out what
    // must outlive such a step, as the pruning test does with the row's id.
    const std::optional<ActiveReplyContext> &active() const { return m_presenters->results.activeReplyContext(); }

    // Members are destroyed in reverse order, so m_dictation goes first, then m_presenters, and
    // only then the fakes both of them refer to. The reader and the capture service likewise
    // follow the fakes they are built on. Keep this order when adding members.
    testing::ManualClock m_dictationClock;
    testing::FakeCaptureSource m_capture;
    testing::FakeCapturePreparation m_preparation;
    testing::ScriptedInserter m_inserter{m_dictationClock};
    testing::FakeRecoveryPreview m_preview;
    testing::FakeCapsule m_capsule;
    testing::FakeProcessor m_processor;
    testing::ScratchDictationSettings m_settings;
    FakeResultPanel m_panel;
    UnreadConversation m_conversation;
    ReplyAccessibilityContextReader m_reader{m_conversation, [] { return 100.0; }};
    ChatWindowPictures m_windows;
    ReplyWindowCaptureService m_pictures{m_windows};
    // Empty means that a take has no segmentation session, so its draft is sent without the
    // scheduler. The services read it through a callback, which lets a test change it after SetUp.
    std::optional<PostprocessScheduling> m_scheduling;
    std::vector<std::pair<ReplyDraftContext, ReplyRequest>> m_sent;
    QList<ReplyDraftResult> m_answers;
    bool m_isHeld = false;
    AsyncWakeup m_release;
    QStringList m_log;
    std::unique_ptr<talvenor::testing::TestPresenters> m_presenters;
    std::unique_ptr<Dictation> m_dictation;
    ReplyAssistant *m_assistant = nullptr;
    int m_presentationsEnded = 0;
    int m_settingsOpened = 0;
};

TEST_F(ReplyAssistantTest, TheDraftIsShownAndRecordedOnceAndAnotherDraftReplacesItInTheSameRow)
{
    // begin uses up the first text and retry the second.
    m_answers = {QStringLiteral("Running late, sorry!"), QStringLiteral("I'll be ten minutes late.")};
    // Gives the capsule a look first; otherwise the check for Look::none further down would hold
    // even if nothing had cleared it.
    m_capsule.presenter().presentCaptureStarted(false, std::nullopt); // the reply is being spoken
    finish(m_assistant->begin(request(capture())));

    EXPECT_EQ(m_panel.calls.first(), QStringLiteral("replyLoading"));
    EXPECT_EQ(m_panel.replyState, QStringLiteral("ready"));
    EXPECT_EQ(m_panel.text, QStringLiteral("Running late, sorry!"));
    EXPECT_EQ(m_panel.targetAppName, QStringLiteral("qt_text_app"));
    EXPECT_EQ(m_capsule.look, testing::FakeCapsule::Look::none) << "the capsule makes way for the panel";
    ASSERT_EQ(m_sent.size(), 1u);
    // With a vision role and no language role, the evidence has to be the picture.
    EXPECT_TRUE(std::holds_alternative<ReplyScreenshot>(m_sent[0].first));
    EXPECT_EQ(m_sent[0].second.instruction, QStringLiteral("Reply say I will be late"));
    EXPECT_EQ(m_sent[0].second.mode, VoiceCommandProcessingMode::speed);
    // The latency is exactly 0 because uptimeSeconds is fixed at 100.0, so the start and the end
    // of the measurement are equal.
    EXPECT_TRUE(m_log.contains(QStringLiteral("[ReplyAssistant] context_source=image cropped=false latency_ms=0")));

    // An ASSERT, since the lines below dereference the context and would be undefined without one.
    ASSERT_TRUE(active() && active()->historyRecordingID);
    EXPECT_EQ(active()->suggestion, QStringLiteral("Running late, sorry!"));
    ASSERT_EQ(m_history->recordings().size(), 1);
    // A copy, taken before the retry rewrites the row, so that the ids can be compared afterwards.
    const Recording first = m_history->recordings().first();
    EXPECT_EQ(first.originalText, QStringLiteral("Reply say I will be late"));
    EXPECT_EQ(first.enhancedText, QStringLiteral("Running late, sorry!"));
    EXPECT_EQ(first.sttModelName, QStringLiteral("multimodal:whisper-chat"));
    EXPECT_EQ(first.llmModelName, QStringLiteral("image:whisper-chat"));
    EXPECT_EQ(first.contextLevelUsed, 1);
    EXPECT_EQ(first.systemPromptUsed, QStringLiteral("prompt"));
    EXPECT_FALSE(first.processingMode);
    // Storing the row also counts one dictation. The retry below must leave this number at 1.
    EXPECT_EQ(m_stats->payload().events.size(), 1u);

    finish(m_assistant->retry());
    EXPECT_EQ(m_panel.text, QStringLiteral("I'll be ten minutes late."));
    ASSERT_EQ(m_history->recordings().size(), 1) << "another draft of the same reply keeps its row";
    EXPECT_EQ(m_history->recordings().first().id, first.id);
    EXPECT_EQ(m_history->recordings().first().enhancedText, QStringLiteral("I'll be ten minutes late."));
    EXPECT_EQ(m_stats->payload().events.size(), 1u) << "one reply is one dictation";
}

TEST_F(ReplyAssistantTest, ARetryAfterTheRowWasPrunedStoresANewRow)
{
    m_answers = {QStringLiteral("first"), QStringLiteral("second")};
    finish(m_assistant->begin(request(capture())));
    ASSERT_TRUE(active() && active()->historyRecordingID);
    // Copied before the row is deleted, because the retry puts the new row's id into the active
    // context.
    const QUuid pruned = *active()->historyRecordingID;
    m_history->deleteRecording(pruned);

    finish(m_assistant->retry());
    ASSERT_EQ(m_history->recordings().size(), 1);
    EXPECT_NE(m_history->recordings().first().id, pruned);
    // The context has to follow the new row, or a further retry would look for the deleted one
    // again.
    EXPECT_EQ(active()->historyRecordingID, m_history->recordings().first().id);
    // Deleting the row does not take back its event: 1 for the first draft and 1 for the newly
    // stored row make 2. With the row still there, the retry would have left it at 1.
    EXPECT_EQ(m_stats->payload().events.size(), 2u);
}

// The user closes the panel while the draft is requested: whether the draft comes or the request
// fails, nothing is shown, stored, counted or logged for it.
TEST_F(ReplyAssistantTest, AnOutcomeForAReplyClosedMeanwhileIsDropped)
{
    // Both rounds share one fixture, so the running totals are expected to be 1 after the first
    // round and 2 after the second.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failure" : "draft");
        // Both branches are spelled out as ReplyDraftResult because the conditional operator needs
        // a common type, and an error and a string have none.
        m_answers = {fails ? ReplyDraftResult{ReplyAssistantError::invalidResponse} : ReplyDraftResult{QStringLiteral("late")}};
        m_isHeld = true;
        m_log.clear();
        QCoro::Task<> running = m_assistant->begin(request(capture()));
        // m_sent shows that the request has gone out, and the answer still in m_answers shows that
        // it is being held. Only then does closing the panel fall between the request and its
        // outcome.
        ASSERT_TRUE(QTest::qWaitFor([this, fails] { return !m_answers.isEmpty() && m_sent.size() == std::size_t(fails ? 2 : 1); }));
        m_panel.replyActions.close();
        EXPECT_FALSE(active());
        EXPECT_EQ(m_presentationsEnded, fails ? 2 : 1);
        // The flag is cleared before the wake-up, since the waiting request looks at it again as
        // soon as it resumes.
        m_isHeld = false;
        m_release.wake();
        finish(std::move(running));

        // The fake panel still has the state it was given before the close: neither "ready" nor
        // "failed" was presented afterwards.
        EXPECT_EQ(m_panel.replyState, QStringLiteral("loading"));
        EXPECT_TRUE(m_history->recordings().isEmpty());
        EXPECT_TRUE(m_stats->payload().events.empty());
        EXPECT_FALSE(m_log.join('\n').contains(QStringLiteral("Request failed"))) << m_log.join('\n').toStdString();
    }
}

TEST_F(ReplyAssistantTest, AFailedDraftIsShownWithItsReasonAndLogged)
{
    // The first request gets an error and the second a text, so the retry starts from a failed
    // reply that has no row.
    m_answers = {ReplyAssistantError::invalidResponse, QStringLiteral("second try")};
    finish(m_assistant->begin(request(capture())));
    EXPECT_EQ(m_panel.replyState,
              QStringLiteral("failed: ") + replyAssistantError::description(ReplyAssistantError::invalidResponse));
    // The log names the class of the error, while the reason in words goes to the panel.
    EXPECT_TRUE(m_log.contains(QStringLiteral("[ReplyAssistant] Request failed class=ReplyAssistantError")));
    EXPECT_TRUE(m_history->recordings().isEmpty());

    // The panel's action hands back no task to wait for, so the event loop is turned until the
    // state changes.
    m_panel.replyActions.retry();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_panel.replyState == QStringLiteral("ready"); }));
    EXPECT_EQ(m_panel.text, QStringLiteral("second try"));
    // Waited for separately, because the row need not be there yet at the moment the panel turns
    // ready.
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_history->recordings().size() == 1; })) << "the first draft gets the row";
}

// Where pictures of other windows need a permission: the retry after a refused picture opens the
// permission's settings instead of drafting, and the one after that drafts again.
TEST_F(ReplyAssistantTest, ARetryAfterARefusedPictureOpensThePermissionsSettingsOnce)
{
    m_windows.allowed = false;
    // One answer is enough for three calls: the first fails at the picture, the second opens the
    // settings, and only the third sends a request.
    m_answers = {QStringLiteral("late")};
    finish(m_assistant->begin(request(capture())));
    EXPECT_EQ(m_panel.replyState,
              QStringLiteral("failed: ") + replyAssistantError::description(ReplyAssistantError::screenPermissionDenied));

    // The permission is granted before the first retry. That retry opens the settings all the
    // same, which shows that it goes by the earlier refusal and does not try the picture again.
    m_windows.allowed = true;
    finish(m_assistant->retry());
    EXPECT_EQ(m_settingsOpened, 1);
    EXPECT_TRUE(m_sent.empty());
    finish(m_assistant->retry());
    EXPECT_EQ(m_settingsOpened, 1);
    EXPECT_EQ(m_panel.replyState, QStringLiteral("ready"));
}

TEST_F(ReplyAssistantTest, WithoutACleanTargetThePanelSaysSoAndNothingIsSent)
{
    TextInsertionService::TargetPtr target = capture();
    // The target is shared, so the change reaches the session made from it below. Without the
    // field's original draft the reply is refused before any evidence is sent.
    target->originalDraft.reset();
    finish(m_assistant->begin(request(target)));

    EXPECT_EQ(m_panel.replyState,
              QStringLiteral("failed: ") + replyAssistantError::description(ReplyAssistantError::draftUnavailable));
    EXPECT_TRUE(m_sent.empty());
    EXPECT_FALSE(active());
    // Having no active context does not mean the target is free: the failed reply keeps it until
    // the close, which is also announced once through replyClosed.
    EXPECT_TRUE(m_presenters->results.replyAssistantOwnsTarget()) << "the queue waits until the user closes the panel";
    // Puts a look on the capsule while the reply is open, so that its disappearance after the
    // close can be seen.
    m_presenters->capsule.presentStartRefused(StartRefusal::queueFull);
    ASSERT_NE(m_capsule.look, testing::FakeCapsule::Look::none);
    m_panel.replyActions.close();
    EXPECT_FALSE(m_presenters->results.replyAssistantOwnsTarget());
    EXPECT_EQ(m_presentationsEnded, 1);
    EXPECT_EQ(m_capsule.look, testing::FakeCapsule::Look::none) << "closing the reply leaves no look on the capsule";
}

TEST_F(ReplyAssistantTest, AnEditedTextResultOnScreenKeepsItsEditWhenTheReplyTakesThePanel)
{
    m_answers = {QStringLiteral("late")};
    m_presenters->results.presentOutcome(DictationRunOutcome::of(
        DictationRunOutcome::Kind::reviewResult,
        {QUuid::createUuid(), QStringLiteral("dictated"), nullptr, std::nullopt, false, false}));
    ASSERT_TRUE(m_panel.shown);
    // The edit is made in the panel after the result was presented. It survives only if it is
    // carried over to the text result when the reply takes the panel.
    m_panel.edit(QStringLiteral("dictated, then edited"));

    finish(m_assistant->begin(request(capture())));
    ASSERT_TRUE(m_presenters->results.textResults().active);
    EXPECT_EQ(m_presenters->results.textResults().active->text, QStringLiteral("dictated, then edited"));

    // A new recording leaves the reply on screen: put away, nothing could give its target back.
    m_panel.calls.clear();
    m_dictation->controller().startRecording();
    // The fake source completes its start only when told to. The recorder then appears after some
    // turns of the event loop, hence the wait.
    m_capture.finishStart();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_dictation->controller().hasAudioRecorder(); }, 5000));
    // The calls were cleared after the reply was shown, so a dismiss found here could only come
    // from the new recording.
    EXPECT_FALSE(m_panel.calls.contains(QStringLiteral("dismiss")));
    EXPECT_TRUE(active());
}

// A take with a segmentation session queues its draft beside the segments: a rate-limited
// attempt pauses the scheduler and is tried again, and the slot is given back. A take without one
// sends its draft once, as it is.
TEST_F(ReplyAssistantTest, ASegmentedTakesDraftQueuesBesideItsSegmentsAndIsRetriedOnARateLimit)
{
    using namespace std::chrono_literals;
    // A clock of its own, advanced by hand, so that the scheduler's pauses take no real time.
    testing::ManualClock clock;
    AccelerationScheduler scheduler{clock};
    const QUuid accelerationID = QUuid::createUuid();
    // The same id is used for the registration, for m_scheduling and for the command's session.
    scheduler.registerSession(accelerationID, {});
    AccelerationConfiguration configuration;
    configuration.values = {{AccelerationTunable::rateLimitRetries, 2}};
    // This holds plain pointers to the local scheduler and clock. The reset further down drops
    // them before these locals go out of scope.
    m_scheduling = PostprocessScheduling{
        .scheduler = &scheduler, .clock = &clock, .sessionId = accelerationID, .configuration = configuration};
    // A rate limit without a Retry-After leads to the scheduler's own back-off, and the second
    // attempt succeeds. Two of the three attempts that 2 retries permit are used.
    m_answers = {CloudRequestError(AccelerationRateLimit{std::nullopt}), QStringLiteral("late")};
    ReplyCommand command = request(capture());
    command.session.accelerationID = accelerationID;

    QCoro::Task<> running = m_assistant->begin(command);
    // Waiting for the task right away would never end, since nobody would advance the clock during
    // the pause. The loop gives the event loop 20 turns per simulated second and gives up after 60
    // of them.
    for (int second = 0; second < 60 && m_panel.replyState != QStringLiteral("ready"); ++second) {
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
        clock.advance(1s);
    }
    finish(std::move(running));
    EXPECT_EQ(m_panel.text, QStringLiteral("late"));
    EXPECT_EQ(m_sent.size(), 2u);
    EXPECT_EQ(scheduler.activeCount(), 0u);

    // Without scheduling, the same rate limit is shown as a failure after a single request. Only
    // one answer is queued, so a second attempt would find none.
    m_scheduling.reset();
    m_sent.clear();
    m_answers = {CloudRequestError(AccelerationRateLimit{std::nullopt})};
    finish(m_assistant->begin(request(capture())));
    EXPECT_EQ(m_sent.size(), 1u);
    EXPECT_TRUE(m_panel.replyState.startsWith(QStringLiteral("failed: ")));
    EXPECT_TRUE(m_log.contains(QStringLiteral("[ReplyAssistant] Request failed class=CloudRequestError")));
}

TEST_F(ReplyAssistantTest, ALiveTypedCommandIsTakenOutBeforeTheReplyOrBlocksTheField)
{
    // No live typing at all counts as success, so the reply may go ahead.
    EXPECT_TRUE(QCoro::waitFor(m_assistant->removeLiveTypedCommand(nullptr)));
    auto untyped = std::make_shared<LiveTranscriptionDeliveryState>(capture(), false, false);
    EXPECT_TRUE(QCoro::waitFor(m_assistant->removeLiveTypedCommand(untyped))) << "nothing typed, nothing to take out";
    EXPECT_FALSE(untyped->writeBlocked);
    EXPECT_TRUE(m_log.isEmpty());

    // Typed, but the field's text cannot be found again: live typing writes nothing more there.
    auto typed = std::make_shared<LiveTranscriptionDeliveryState>(capture(), false, false);
    // Verified text together with deliveredText makes the state claim that "Reply say" stands in
    // the field, where the removal then fails to find it.
    typed->insertionState = LiveTranscriptionDeliveryState::InsertionState::verified;
    typed->deliveredText = QStringLiteral("Reply say");
    EXPECT_FALSE(QCoro::waitFor(m_assistant->removeLiveTypedCommand(typed)));
    // The failure is definite, so uncertain stays false, but both flags that end live typing are
    // set.
    EXPECT_TRUE(typed->stopped && typed->writeBlocked);
    EXPECT_FALSE(typed->uncertain);
    ASSERT_EQ(m_log.size(), 1);
    EXPECT_TRUE(m_log.first().startsWith(QStringLiteral("[LiveTranscription] reply_cleanup_failed result=")));
}

TEST(ReplyHistoryLabels, SpeechIdIsTrimmedTheOthersKeepTheirSpaces)
{
    MultimodalConfig config = testing::dictationConfigs::customEndpoint(false);
    config.speechRecognition.customModelId = QStringLiteral("  speech-x\n");
    config.vision.selectedModelId = QStringLiteral("vision-a");
    config.vision.customModelId = QStringLiteral(" vision-b ");
    // A custom id that is not blank wins over the selected one. The label is "multimodal:"
    // followed by the trimmed id.
    EXPECT_EQ(ReplyAssistant::speechModelLabel(config), QStringLiteral("multimodal:speech-x"));
    EXPECT_EQ(ReplyAssistant::languageModelLabel(config, QStringLiteral("image")), QStringLiteral("image: vision-b "));
    // No language role: the accessibility draft names the speech model, exactly as typed.
    EXPECT_EQ(ReplyAssistant::languageModelLabel(config, QStringLiteral("accessibility")),
              QStringLiteral("accessibility:  speech-x\n"));
    // Blankness is judged without the white space although the id itself is not trimmed: "
    // vision-b " was used as typed, while " \t" counts as empty and gives way to vision-a.
    config.vision.customModelId = QStringLiteral(" \t");
    EXPECT_EQ(ReplyAssistant::languageModelLabel(config, QStringLiteral("image")), QStringLiteral("image:vision-a"));
    // Once there is a language role, the accessibility label uses it and no longer falls back to
    // the speech model. The image label depends on the vision role.
    config.language = testing::dictationConfigs::role(MultimodalProvider::gemini, QStringLiteral("gemini-text"));
    EXPECT_EQ(ReplyAssistant::languageModelLabel(config, QStringLiteral("accessibility")),
              QStringLiteral("accessibility:gemini-text"));
}

} // namespace
} // namespace talvenor
