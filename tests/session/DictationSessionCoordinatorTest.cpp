/*
 * Tests the dictation coordinator from key press to queued session: starting and stopping,
 * dropping quiet takes, the queue, interruptions, waiting messages and live typing. Fakes stand in
 * for the microphone, capsule, processor, text field and preview, and record what reaches them. A
 * recorded take becomes a queued session, which the processing loop hands to the fake processor;
 * it stays in processing until the test calls finish or cancels the queue. Delays run on a manual
 * clock, while work on the event loop needs settle, waitUntil or qWait, so many tests use both
 * kinds of waiting.
 */
#include "insertion/TextInsertionTarget.h"
#include "session/DictationSessionCoordinator.h"
#include "ScriptedInserter.h"
#include "SessionFakes.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using testing::FakeCapsule;
using testing::FakeCaptureSource;
using testing::FakeProcessor;

// Builds one coordinator on fakes whose state the tests set and read directly. Flags such as
// m_permitted and m_whisper are read through lambdas at the time of the call, so a test can change
// them between recordings.
class DictationTest : public ::testing::Test {
protected:
    DictationTest()
    {
        DictationSessionCoordinator::Dependencies dependencies{m_capture, m_clock, m_capsule, m_processor,
                                                              m_settings.settings};
        dependencies.refreshRequiredPermissions = [this] { return m_permitted; };
        dependencies.isWhisperModeEnabled = [this] { return m_whisper; };
        // A fresh target per call, kept in m_targets, so back() is the target of the latest take
        // and the tests can see whether it was cancelled.
        dependencies.captureTarget = [this] {
            auto target = std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{});
            m_targets.push_back(target);
            return target;
        };
        dependencies.dismissResultPanel = [this] { ++m_panelDismissals; };
        dependencies.log = [this](const QString &line) { m_log.append(line); };
        dependencies.drawWaitSeed = [this] { return m_waitSeed; };
        dependencies.preparation = &m_preparation;
        dependencies.liveInserter = &m_inserter;
        dependencies.recoveryPreview = &m_preview;
        // The microphone and the coordinator go by the same manual clock.
        m_capture.clock = &m_clock;
        m_coordinator = std::make_unique<DictationSessionCoordinator>(std::move(dependencies));
        QObject::connect(m_coordinator.get(), &RecordingSessionCoordinator::permissionSettingsRequested,
                         [this] { ++m_settingsRoutes; });
        QObject::connect(m_coordinator.get(), &RecordingSessionCoordinator::stateChanged, [this](const AppState &state) {
            m_state = state;
            m_states.append(state.logDescription());
        });
        QObject::connect(m_coordinator.get(), &RecordingSessionCoordinator::recordingDurationChanged,
                         [this](const QString &text) { m_durations.append(text); });
    }

    // Two ways to let work happen: waitUntil runs the event loop in real time for up to five
    // seconds and suits results from another thread, while settle handles just what is already
    // pending. Neither moves m_clock.
    static bool waitUntil(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 5000); }
    static void settle() { QCoreApplication::processEvents(); }

    // A recording whose microphone is up.
    void startCaptured()
    {
        // The ASSERT below leaves only this helper, not the test, which is why the tests call it
        // inside ASSERT_NO_FATAL_FAILURE.
        m_coordinator->startRecording();
        m_capture.finishStart();
        ASSERT_TRUE(waitUntil([this] { return m_coordinator->hasAudioRecorder(); }));
    }

    // One whole dictation: start, `seconds` of audio at `level`, stop.
    void record(double seconds, float level = 0.2f)
    {
        startCaptured();
        // The event loop gets a turn before the stop, so whatever the capture posted to it is
        // handled while the recording still runs.
        m_capture.capture(seconds, level);
        settle();
        m_coordinator->stopRecording();
        settle();
    }

    // One take queued and taken for processing, waiting on the language model when `aiWait`.
    QUuid processOneTake(bool aiWait)
    {
        // Gives a null id when no session arrives, which the tests check first. The test itself
        // reports the start of the wait here, and the message times are counted from this point
        // because the clock has not moved since the stop.
        record(1.0);
        if (!waitUntil([this] { return m_processor.sessions.size() == 1; }))
            return {};
        const QUuid id = m_processor.sessions[0].id;
        m_coordinator->beginProcessingWait(id, aiWait);
        return id;
    }

    // One entry per wait shown. A wait without a message key becomes "-", so the positions still
    // match m_capsule.waits.
    QStringList waitKeys() const
    {
        QStringList keys;
        for (const auto &wait : m_capsule.waits)
            keys.append(wait.messageKey.value_or(QStringLiteral("-")));
        return keys;
    }

    // Matches any line that contains the text, so a beginning such as "[App] Queued recording "
    // counts lines whatever id follows.
    int logCount(const QString &line) const { return int(m_log.filter(line).size()); }

    // In 10 ms steps, so a task resumed by a fired timer starts its next wait at that step.
    void advanceStepwise(std::chrono::milliseconds duration)
    {
        for (auto passed = std::chrono::milliseconds(0); passed < duration; passed += std::chrono::milliseconds(10)) {
            m_clock.advance(std::chrono::milliseconds(10));
            // Several passes, because work that runs in one pass can post more that has to run
            // before the clock moves on.
            for (int i = 0; i < 5; ++i)
                settle();
        }
    }

    // A take with live typing queued and taken for processing, its field refusing every write
    // for now, and typing of `text` started.
    std::shared_ptr<LiveTranscriptionDeliveryState> typeLiveAfterTheStop(const QString &text)
    {
        // Set before the recording, since the live state is made when the capture is prepared. The
        // script holds far more refusals than the tests use up, so no write succeeds by the script
        // running out.
        m_preparation.live = true;
        m_inserter.script = std::deque<InsertionResult>(50, InsertionResult::retryable);
        record(1.0);
        if (!waitUntil([this] { return m_processor.sessions.size() == 1; }))
            return nullptr;
        // Takes the state of the first capture, so this helper suits a test's first take. After
        // settle the first write has been tried and refused, with the clock still at the moment of
        // the stop.
        auto live = m_preparation.states[0];
        live->recognizedText = text;
        m_coordinator->startLiveDelivery(live);
        settle();
        return live;
    }

    FakeCaptureSource m_capture;
    testing::ManualClock m_clock;
    testing::FakeCapturePreparation m_preparation;
    // Built from m_clock, so it has to stay declared below it.
    testing::ScriptedInserter m_inserter{m_clock};
    testing::FakeRecoveryPreview m_preview;
    FakeCapsule m_capsule;
    FakeProcessor m_processor;
    testing::ScratchDictationSettings m_settings;
    bool m_permitted = true;
    bool m_whisper = false;
    // A fixed seed gives a fixed order of waiting messages, and the expected keys in the rotation
    // tests hold for 0.
    quint64 m_waitSeed = 0;
    int m_settingsRoutes = 0;
    int m_panelDismissals = 0;
    AppState m_state;
    QStringList m_states;
    QStringList m_durations;
    QStringList m_log;
    std::vector<std::shared_ptr<TextInsertionTarget>> m_targets;
    // Declared last so that it is destroyed first: it holds pointers to the preparation, inserter
    // and preview above, and its callbacks write to the lists.
    std::unique_ptr<DictationSessionCoordinator> m_coordinator;
};

TEST_F(DictationTest, MissingPermissionRoutesToSettingsAndChangesNothing)
{
    m_permitted = false;
    m_coordinator->startRecording();
    EXPECT_EQ(m_settingsRoutes, 1);
    EXPECT_FALSE(m_coordinator->isCaptureInProgress());
    EXPECT_TRUE(m_capture.calls.isEmpty());
    EXPECT_EQ(m_capsule.recordings, 0);
    EXPECT_TRUE(m_states.isEmpty());
}

// A start is refused in both phases: the second press comes while the microphone is pending, the
// third when it is up.
TEST_F(DictationTest, StartWhileStartingOrRecordingIsIgnored)
{
    m_coordinator->startRecording();
    m_coordinator->startRecording();
    EXPECT_EQ(m_capture.calls, QStringList{"start"});
    m_capture.finishStart();
    ASSERT_TRUE(waitUntil([this] { return m_coordinator->hasAudioRecorder(); }));
    m_coordinator->startRecording();
    EXPECT_EQ(m_capture.calls, QStringList{"start"});
}

// Captures ahead are the session in processing plus those pending. Four takes give 1 + 3 = 4, and
// a fifth may still be recorded. After it there are 1 + 4 = 5, and the next start is refused
// before it reaches the microphone.
TEST_F(DictationTest, FourCapturesAheadStartAndFiveAreRefusedWithTheHint)
{
    // The first take is taken for processing and never finishes; three more wait.
    for (int take = 0; take < 4; ++take)
        ASSERT_NO_FATAL_FAILURE(record(1.0));
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 1; }));
    EXPECT_EQ(m_coordinator->recordingQueue().capturesAhead(), 4);

    ASSERT_NO_FATAL_FAILURE(record(1.0)); // four ahead: still allowed
    EXPECT_EQ(m_coordinator->recordingQueue().pendingSessions.size(), 4u);

    const QStringList calls = m_capture.calls;
    m_coordinator->startRecording(); // five ahead
    EXPECT_EQ(m_capture.calls, calls);
    EXPECT_FALSE(m_coordinator->isCaptureInProgress());
    ASSERT_FALSE(m_capsule.hints.empty());
    EXPECT_EQ(m_capsule.hints.back().text, QStringLiteral("前序输入较多，请稍候"));
    EXPECT_DOUBLE_EQ(m_capsule.hints.back().seconds, 2.0);
    EXPECT_FALSE(m_capsule.hints.back().persistent);
}

// Both early stops are logged, but one session results. The 4 s captured before the microphone is
// reported ready are kept: 4 x 16000 = 64000 samples.
TEST_F(DictationTest, StopDuringStartupIsReplayedAfterTheFirstBufferAndQueuedOnce)
{
    m_coordinator->startRecording();
    m_capture.capture(4.0, 0.2f);
    m_coordinator->stopRecording();
    m_coordinator->stopRecording();
    EXPECT_EQ(logCount("[App] Hotkey released during startup; deferring stop until capture is ready"), 2);
    EXPECT_TRUE(m_coordinator->recordingStartLifecycle().stopRequestedWhileStarting);
    m_clock.advance(std::chrono::seconds(3));
    EXPECT_TRUE(m_durations.isEmpty()) << "the elapsed time stops with the deferred stop";

    m_capture.finishStart();
    ASSERT_TRUE(waitUntil([this] { return m_coordinator->hasAudioRecorder(); }));
    EXPECT_TRUE(m_coordinator->recordingQueue().pendingSessions.empty());
    // The replayed stop waits 50 ms after the capture is ready: at 49 ms the recorder is still
    // there, at 50 ms it is gone.
    m_clock.advance(std::chrono::milliseconds(49));
    EXPECT_TRUE(m_coordinator->hasAudioRecorder());
    m_clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(m_coordinator->isCaptureInProgress());
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 1; }));
    EXPECT_EQ(m_processor.sessions[0].samples.size(), 64000u);
    EXPECT_EQ(logCount("[App] Queued recording "), 1);
    EXPECT_EQ(m_capture.calls, (QStringList{"start", "stop"}));
}

TEST_F(DictationTest, ShortQuietTakesAreDroppedByTheirOwnProcessingMode)
{
    struct Case {
        double seconds;
        float peak;
        bool whisper;
        bool queued;
    };
    const Case cases[] = {
        {2.9, 0.005f, false, false}, {2.9, 0.005f, true, true}, {3.0, 0.0f, false, true},
        {1.0, 0.01f, false, true},   {1.0, 0.0039f, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.seconds << "s peak " << c.peak << " whisper " << c.whisper);
        // Frees the processing loop. The fake processor does not finish by itself, so a session
        // left from the case before would keep the next one from being taken.
        m_coordinator->cancelTranscriptionQueue();
        m_whisper = c.whisper;
        // The fakes keep their records across the cases, so each case compares with the counts
        // before it.
        const std::size_t hints = m_capsule.hints.size();
        const std::size_t processed = m_processor.sessions.size();
        ASSERT_NO_FATAL_FAILURE(record(c.seconds, c.peak));
        m_whisper = !c.whisper; // the setting at stop time does not count
        settle();
        if (c.queued) {
            ASSERT_TRUE(waitUntil([&] { return m_processor.sessions.size() == processed + 1; }));
            EXPECT_EQ(m_capsule.hints.size(), hints);
        } else {
            settle();
            EXPECT_EQ(m_processor.sessions.size(), processed);
            EXPECT_TRUE(m_coordinator->recordingQueue().pendingSessions.empty());
            ASSERT_EQ(m_capsule.hints.size(), hints + 1);
            EXPECT_EQ(m_capsule.hints.back().text, QStringLiteral("error.no_valid_speech"));
            EXPECT_DOUBLE_EQ(m_capsule.hints.back().seconds, 2.0);
            EXPECT_TRUE(m_targets.back()->isCancelled());
        }
    }
}

// The peak is printed with the shortest digits that identify the float. Widened to a double,
// 0.0031f would show a long tail of digits.
TEST_F(DictationTest, DroppedTakeLogsItsDurationAndShortestPeak)
{
    ASSERT_NO_FATAL_FAILURE(record(1.4, 0.0031f));
    EXPECT_TRUE(m_log.contains(
        "[App] Short recording (1.4s) with no voice detected (peak: 0.0031), skipping transcription"));
}

// The session takes over the id of its text target, which ties the log line, the queue entry and
// the place for the text together.
TEST_F(DictationTest, QueuedTakeCarriesItsTargetAndLogsTheQueue)
{
    ASSERT_NO_FATAL_FAILURE(record(1.0));
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 1; }));
    const QueuedRecordingSession &session = m_processor.sessions[0];
    EXPECT_EQ(session.id, m_targets.back()->id);
    EXPECT_EQ(session.delivery, RecordingSessionDelivery::automatic);
    EXPECT_DOUBLE_EQ(session.duration, 1.0);
    EXPECT_FLOAT_EQ(session.peakAudioLevel, 0.2f);
    EXPECT_TRUE(m_log.contains("[App] Queued recording " + session.id.toString(QUuid::WithoutBraces)
                               + ", interrupted=false queueCount=0"));
    EXPECT_EQ(m_state, AppState::transcribing());
}

// The state turns to transcribing at once, but the session is held back for 1200 ms so that the
// hint can be read. The 20 ms of real waiting leave the manual clock alone and show that the event
// loop by itself does not release the session.
TEST_F(DictationTest, InterruptedTakeWithAudioIsProcessedAfterTheDisconnectionHint)
{
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    m_capture.capture(2.0, 0.2f);
    m_capture.invalidate();
    EXPECT_FALSE(m_coordinator->isCaptureInProgress());
    EXPECT_EQ(m_state, AppState::transcribing());
    ASSERT_FALSE(m_capsule.hints.empty());
    EXPECT_EQ(m_capsule.hints.back().text, QStringLiteral("recording.microphone_disconnected"));
    EXPECT_TRUE(m_capsule.hints.back().persistent);

    QTest::qWait(20);
    EXPECT_TRUE(m_processor.sessions.empty()) << "processing waits for the hint";
    m_clock.advance(std::chrono::milliseconds(1200));
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 1; }));
    EXPECT_EQ(m_capsule.transcribing.size(), 1u);
    EXPECT_TRUE(m_log.filter("interrupted=true").size() == 1);
}

// Nothing was captured, so no session follows the hint. The capsule is hidden when the same 1200
// ms are over, and not a millisecond earlier.
TEST_F(DictationTest, InterruptedEmptyTakeReportsIdleAndHidesAfterTheHint)
{
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    m_capture.invalidate();
    EXPECT_EQ(m_state, AppState::idle());
    const int hides = m_capsule.hides;
    m_clock.advance(std::chrono::milliseconds(1199));
    EXPECT_EQ(m_capsule.hides, hides);
    m_clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(m_capsule.hides, hides + 1);
    EXPECT_TRUE(m_targets.back()->isCancelled());
}

// The clock goes well past the 1200 ms of the hint, so a continuation that had survived the cancel
// would have started the processing by then.
TEST_F(DictationTest, CancellingDuringTheDisconnectionHintDropsItsContinuation)
{
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    m_capture.capture(2.0, 0.2f);
    m_capture.invalidate();
    m_coordinator->cancelTranscriptionQueue();
    m_clock.advance(std::chrono::seconds(2));
    QTest::qWait(20);
    EXPECT_TRUE(m_processor.sessions.empty());
    EXPECT_TRUE(m_capsule.transcribing.empty());
    EXPECT_EQ(m_state, AppState::idle());
}

// With one session in processing and one pending, a new recording shows 2. After its stop the
// badge goes back to 0 although the queue now holds three sessions.
TEST_F(DictationTest, BadgeCountsSessionsAheadOnlyWhileRecording)
{
    ASSERT_NO_FATAL_FAILURE(record(1.0));
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 1; }));
    EXPECT_EQ(m_capsule.queueCounts.back(), 0) << "no badge without a recording";
    ASSERT_NO_FATAL_FAILURE(record(1.0));
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    EXPECT_EQ(m_capsule.queueCounts.back(), 2);
    m_capture.capture(1.0, 0.2f);
    m_coordinator->stopRecording();
    EXPECT_EQ(m_capsule.queueCounts.back(), 0);
    EXPECT_EQ(m_coordinator->recordingQueue().queueCount(), 3);

    // The next session is presented once when it is taken.
    const std::size_t presented = m_capsule.transcribing.size();
    // Ends the first session, which lets the loop take the second. Its presentation must add
    // exactly one entry, not one for the queue change and another for the start.
    m_processor.finish();
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 2; }));
    settle();
    EXPECT_EQ(m_capsule.transcribing.size(), presented + 1);
}

// The recording takes over the capsule while a session is in processing. When it ends without a
// session of its own, the state and the capsule must go back to the one still running.
TEST_F(DictationTest, StopDuringProcessingReturnsToTheSessionInProcessing)
{
    ASSERT_NO_FATAL_FAILURE(record(1.0));
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 1; }));
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    m_coordinator->cancelForComboKey(); // a take that produces no session
    EXPECT_EQ(m_state, AppState::transcribing());
    EXPECT_EQ(m_capsule.transcribing.size(), 2u) << "presented again after the recording";
}

// One session in processing and one pending make the queue busy, so the retry is logged and
// discarded, not queued. After the cancel the same copy is accepted, and it arrives as the
// processor's second session because the pending one was dropped.
TEST_F(DictationTest, RetryRunsOnlyOnAnIdleQueue)
{
    QueuedRecordingSession failed;
    failed.id = QUuid::createUuid();
    failed.samples.assign(16000, 0.1f);
    failed.duration = 1.0;
    const QueuedRecordingSession retry = failed.retryCopy(QUuid::createUuid());

    ASSERT_NO_FATAL_FAILURE(record(1.0));
    ASSERT_NO_FATAL_FAILURE(record(1.0));
    m_coordinator->retryQueuedRecording(retry);
    EXPECT_EQ(logCount("[App] Capsule retry ignored because recording queue is busy"), 1);
    EXPECT_EQ(m_coordinator->recordingQueue().pendingSessions.size(), 1u);

    m_coordinator->cancelTranscriptionQueue();
    m_coordinator->retryQueuedRecording(retry);
    EXPECT_EQ(m_state, AppState::transcribing());
    EXPECT_TRUE(m_log.contains("[App] Retrying queued recording " + retry.id.toString(QUuid::WithoutBraces)));
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 2; }));
    EXPECT_EQ(m_processor.sessions.back().id, retry.id);
    m_processor.finish();
    ASSERT_TRUE(waitUntil([this] { return m_state == AppState::idle(); }));
}

// A cancelled start still writes its one latency record, marked as failed. The late microphone
// must not add a second record for the same attempt.
TEST_F(DictationTest, ComboKeyDuringStartupCancelsTheStartAsFailed)
{
    m_coordinator->startRecording();
    m_coordinator->cancelForComboKey();
    EXPECT_FALSE(m_coordinator->isCaptureInProgress());
    EXPECT_TRUE(m_log.contains("[App] Recording startup cancellation requested reason=combo_key_during_startup"));
    EXPECT_EQ(m_log.filter("[StartupLatency] entry=recording succeeded=false").size(), 1);
    EXPECT_EQ(m_state, AppState::idle());
    EXPECT_GE(m_capsule.hides, 1);
    EXPECT_TRUE(m_targets.back()->isCancelled());

    // The cancelled start's microphone coming up later changes nothing.
    m_capture.finishStart();
    QTest::qWait(50);
    EXPECT_FALSE(m_coordinator->hasAudioRecorder());
    EXPECT_EQ(m_log.filter("[StartupLatency] entry=").size(), 1);
}

// Four loud seconds would have been queued by a normal stop, so the empty queue is the work of the
// cancel.
TEST_F(DictationTest, ComboKeyWhileRecordingQueuesNothing)
{
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    m_capture.capture(4.0, 0.2f);
    m_coordinator->cancelForComboKey();
    EXPECT_TRUE(m_log.contains("[App] Recording cancelled due to combo key usage"));
    EXPECT_FALSE(m_coordinator->isCaptureInProgress());
    EXPECT_EQ(m_capture.calls.back(), QStringLiteral("cancel"));
    EXPECT_TRUE(m_coordinator->recordingQueue().pendingSessions.empty());
    EXPECT_EQ(m_state, AppState::idle());
    QTest::qWait(20);
    EXPECT_TRUE(m_processor.sessions.empty());

    // Outside recording and start-up the key does nothing.
    const QStringList log = m_log;
    m_coordinator->cancelForComboKey();
    EXPECT_EQ(m_log, log);
}

// Take 0 is in processing, takes 1 and 2 are pending. The queue cancels the segmentation of the
// pending two itself and calls the processor's cancel once for the active one.
TEST_F(DictationTest, CancellingTheQueueEndsTheActiveAndPendingSessions)
{
    m_preparation.segmented = true;
    for (int take = 0; take < 3; ++take)
        ASSERT_NO_FATAL_FAILURE(record(1.0));
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 1; }));
    ASSERT_EQ(m_coordinator->recordingQueue().pendingSessions.size(), 2u);

    ASSERT_TRUE(m_capsule.cancel);
    m_capsule.cancel(); // the capsule's cancel action
    ASSERT_TRUE(waitUntil([this] { return m_log.contains("[App] User cancelled transcription queue"); }));
    for (const auto &target : m_targets)
        EXPECT_TRUE(target->isCancelled());
    EXPECT_EQ(m_processor.cancels, 1);
    // The waiting takes' segmentation stops here; the processing stops the one it holds.
    EXPECT_EQ(m_preparation.calls.filter("cancel"), (QStringList{"cancel1", "cancel2"}));
    EXPECT_TRUE(m_coordinator->recordingQueue().isIdle());
    EXPECT_EQ(m_panelDismissals, 1);
    EXPECT_EQ(m_state, AppState::idle());
    QTest::qWait(20);
    EXPECT_EQ(m_processor.sessions.size(), 1u) << "the loop takes no further session";
}

// A reply presentation keeps the loop from taking sessions. If the cancel left its context in
// place, the second take would wait just like the first.
TEST_F(DictationTest, CancellingTheQueueEndsAReplyPresentationSoLaterTakesRun)
{
    ActiveReplyContext reply;
    reply.command = QStringLiteral("reply");
    m_coordinator->beginReplyPresentation(reply);
    ASSERT_NO_FATAL_FAILURE(record(1.0));
    QTest::qWait(20);
    EXPECT_TRUE(m_processor.sessions.empty()) << "the reply holds the target";

    m_coordinator->cancelTranscriptionQueue();
    EXPECT_FALSE(m_coordinator->activeReplyContext());
    EXPECT_FALSE(m_coordinator->replyAssistantOwnsTarget());
    EXPECT_FALSE(m_coordinator->replyFallbackPermissionDenied());

    ASSERT_NO_FATAL_FAILURE(record(1.0));
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 1; }));
}

// Uncertain results are set aside quietly, in order and once per id, so three appends leave two
// entries. A tap moves them to the offered list ahead of the tapped text and empties the quiet
// one.
TEST_F(DictationTest, TappingACompletedResultOffersTheEarlierUncertainTextsFirst)
{
    auto result = [](const char *text, bool uncertain) {
        return RecordingTextResult{QUuid::createUuid(), QString::fromUtf8(text), nullptr, std::nullopt, false,
                                   uncertain};
    };
    const RecordingTextResult first = result("first", true);
    const RecordingTextResult second = result("second", true);
    m_coordinator->appendQuietTextResult(first);
    m_coordinator->appendQuietTextResult(second);
    m_coordinator->appendQuietTextResult(first); // once per id

    const RecordingTextResult tapped = result("tapped", false);
    m_coordinator->showCompletedResult(tapped);
    ASSERT_EQ(m_capsule.completed.size(), 1u);
    EXPECT_FALSE(m_capsule.completed[0].message);
    EXPECT_EQ(m_coordinator->textResults().quiet.pending.size(), 2u) << "a certain result is not set aside";

    m_capsule.completed[0].onTap();
    QStringList offered;
    for (const RecordingTextResult &pending : m_coordinator->pendingTextResults().pending)
        offered << pending.text;
    EXPECT_EQ(offered, (QStringList{"first", "second", "tapped"}));
    EXPECT_TRUE(m_coordinator->textResults().quiet.pending.empty());
    EXPECT_FALSE(m_coordinator->textResults().requiresUserOpen);
}

// Seconds are cut off and not rounded, so 59.9 s reads 00:59. There is no hours field, so 3600 s
// reads 60:00.
TEST_F(DictationTest, ElapsedTimeCountsWholeSecondsWithUncappedMinutes)
{
    struct Case {
        std::chrono::milliseconds elapsed;
        const char *text;
    };
    for (const Case &c : {Case{std::chrono::milliseconds(59900), "00:59"}, Case{std::chrono::seconds(75), "01:15"},
                          Case{std::chrono::seconds(3600), "60:00"}}) {
        // This has to end the recording of the previous case as well, since a start during a
        // recording is ignored.
        m_coordinator->cancelTranscriptionQueue();
        m_durations.clear();
        ASSERT_NO_FATAL_FAILURE(startCaptured());
        m_clock.advance(c.elapsed);
        ASSERT_FALSE(m_durations.isEmpty());
        EXPECT_EQ(m_durations.back(), QString::fromLatin1(c.text));
    }
}

TEST_F(DictationTest, LevelReportsOfAReplacedAttemptAreIgnored)
{
    m_coordinator->startRecording();
    // The callback of the first attempt is kept and called after the second has begun. It runs on
    // another thread, as a late report from the audio side could, and must change neither the peak
    // nor the capsule.
    auto staleLevel = m_capture.onLevel;
    m_coordinator->cancelForComboKey();
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    const std::size_t published = m_capsule.levels.size();

    std::thread([staleLevel] { staleLevel(0.9f); }).join();
    QTest::qWait(20);
    EXPECT_FLOAT_EQ(m_coordinator->peakAudioLevel(), 0.0f);
    EXPECT_EQ(m_capsule.levels.size(), published);

    m_capture.capture(0.1, 0.3f);
    ASSERT_TRUE(waitUntil([this] { return m_coordinator->peakAudioLevel() > 0; }));
    EXPECT_FLOAT_EQ(m_coordinator->peakAudioLevel(), 0.3f);
    EXPECT_EQ(m_capsule.levels.size(), published + 1);
}

// The failed start leaves one latency record and the message of the exception in the log, while
// the user sees a general hint about the microphone.
TEST_F(DictationTest, MicrophoneFailureShowsTheHintAndReturnsToIdle)
{
    m_capture.failStart = true;
    m_coordinator->startRecording();
    m_capture.finishStart();
    ASSERT_TRUE(waitUntil([this] { return m_log.contains("[App] Recording failed: no signal"); }));
    EXPECT_FALSE(m_coordinator->isCaptureInProgress());
    EXPECT_EQ(m_capsule.hints.back().text, QStringLiteral("error.microphone_unavailable"));
    EXPECT_EQ(m_state, AppState::idle());
    EXPECT_EQ(m_log.filter("succeeded=false").size(), 1);
}

} // namespace
} // namespace talvenor

namespace talvenor {
namespace {

using std::chrono::milliseconds;

// Messages are due at 5, 8, 11, 14, 17, 20, 23, 26 and 29 s. The first eight show each key once,
// and the ninth opens a newly ordered cycle, here with key 1 after key 7, so no message follows
// itself.
TEST_F(DictationTest, WaitingMessagesRotateFromFiveSecondsEveryThree)
{
    const QUuid id = processOneTake(true);
    ASSERT_FALSE(id.isNull());
    EXPECT_TRUE(m_capsule.waits.empty()) << "no message in the first five seconds";
    m_clock.advance(milliseconds(4990));
    EXPECT_TRUE(m_capsule.waits.empty());
    m_clock.advance(milliseconds(10));
    EXPECT_EQ(waitKeys(), QStringList{"overlay.wait.rotation.2"});
    m_clock.advance(milliseconds(2990));
    EXPECT_EQ(m_capsule.waits.size(), 1u);
    m_clock.advance(milliseconds(10));
    EXPECT_EQ(waitKeys().last(), "overlay.wait.rotation.5");

    m_clock.advance(milliseconds(21000)); // to 29 s: the first message of the second cycle
    EXPECT_EQ(waitKeys(), (QStringList{"overlay.wait.rotation.2", "overlay.wait.rotation.5", "overlay.wait.rotation.0",
                                       "overlay.wait.rotation.3", "overlay.wait.rotation.4", "overlay.wait.rotation.6",
                                       "overlay.wait.rotation.1", "overlay.wait.rotation.7", "overlay.wait.rotation.1"}));
    for (const auto &wait : m_capsule.waits) {
        EXPECT_EQ(wait.sessionID, id);
        EXPECT_FALSE(wait.stage.has_value());
    }

    // The session ends: its timer goes with it.
    m_processor.finish();
    const std::size_t shown = m_capsule.waits.size();
    m_clock.advance(milliseconds(30000));
    EXPECT_EQ(m_capsule.waits.size(), shown);
}

// Stages before `processing` leave the rotating message in place and merely show it again.
// `processing` replaces the message with the stage and ends the rotation.
TEST_F(DictationTest, ProcessingStageEndsTheRotationForGood)
{
    const QUuid id = processOneTake(true);
    ASSERT_FALSE(id.isNull());
    m_clock.advance(milliseconds(5000));
    ASSERT_EQ(m_capsule.waits.size(), 1u);

    m_coordinator->updateWaitStage(QualityWaitStage::processing, QUuid::createUuid()); // another session
    EXPECT_EQ(m_capsule.waits.size(), 1u);
    m_coordinator->updateWaitStage(QualityWaitStage::polishing, id); // not terminal: refreshes only
    ASSERT_EQ(m_capsule.waits.size(), 2u);
    EXPECT_EQ(m_capsule.waits[1].messageKey, "overlay.wait.rotation.2");

    m_coordinator->updateWaitStage(QualityWaitStage::processing, id);
    ASSERT_EQ(m_capsule.waits.size(), 3u);
    EXPECT_EQ(m_capsule.waits[2].stage, QualityWaitStage::processing);
    EXPECT_FALSE(m_capsule.waits[2].messageKey.has_value());
    m_clock.advance(milliseconds(30000));
    EXPECT_EQ(m_capsule.waits.size(), 3u) << "no message after the terminal stage";

    // A step back is not shown: after `processing`, `recognizing` presents `processing` once more,
    // while `inserting` moves the display forward.
    m_coordinator->updateWaitStage(QualityWaitStage::recognizing, id);
    m_coordinator->updateWaitStage(QualityWaitStage::inserting, id);
    ASSERT_EQ(m_capsule.waits.size(), 5u);
    EXPECT_EQ(m_capsule.waits[3].stage, QualityWaitStage::processing);
    EXPECT_EQ(m_capsule.waits[4].stage, QualityWaitStage::inserting);
}

// Without a wait for the language model no timer is started at all, so a minute passes silently
// and even a stage update shows nothing.
TEST_F(DictationTest, SessionWithoutLanguageModelWaitShowsNoMessage)
{
    const QUuid id = processOneTake(false);
    ASSERT_FALSE(id.isNull());
    m_clock.advance(milliseconds(60000));
    m_coordinator->updateWaitStage(QualityWaitStage::inserting, id);
    EXPECT_TRUE(m_capsule.waits.empty());
    EXPECT_EQ(m_clock.activeTimerCount(), 0);
}

// The rotation goes on by time while the capsule shows another recording. After 6 + 6 = 12 s the
// messages of 5, 8 and 11 s have fallen due, so the third one appears on return.
TEST_F(DictationTest, HiddenCapsuleCatchesUpWithTheMessageOfTheMomentWhenShownAgain)
{
    const QUuid id = processOneTake(true);
    ASSERT_FALSE(id.isNull());
    m_clock.advance(milliseconds(6000));
    ASSERT_EQ(waitKeys(), QStringList{"overlay.wait.rotation.2"});

    ASSERT_NO_FATAL_FAILURE(startCaptured()); // the capsule records the next take
    m_clock.advance(milliseconds(6000));
    EXPECT_EQ(m_capsule.waits.size(), 1u) << "nothing while the session is not on screen";
    m_coordinator->cancelForComboKey();
    EXPECT_EQ(m_capsule.transcribing.size(), 2u);
    EXPECT_EQ(waitKeys().last(), "overlay.wait.rotation.0") << "12 s after queuing: the third message";

    m_coordinator->cancelTranscriptionQueue();
    const std::size_t shown = m_capsule.waits.size();
    m_clock.advance(milliseconds(30000));
    EXPECT_EQ(m_capsule.waits.size(), shown);
}

// ---- Segmentation and live typing of a capture ---------------------------------------------

TEST_F(DictationTest, PreparedCaptureTravelsWithItsQueuedSession)
{
    // Both set before the recording, because the coordinator prepares segmentation and live typing
    // when the capture starts.
    m_preparation.segmented = true;
    m_preparation.live = true;
    ASSERT_NO_FATAL_FAILURE(record(1.0));
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 1; }));

    const QueuedRecordingSession &session = m_processor.sessions[0];
    EXPECT_EQ(m_preparation.calls, (QStringList{"prepare", "release0"}));
    EXPECT_EQ(session.accelerationID, m_preparation.accelerationIDs[0]);
    ASSERT_EQ(m_preparation.states.size(), 1u);
    EXPECT_EQ(session.liveDelivery, m_preparation.states[0]);
    EXPECT_TRUE(session.liveDelivery->captureFinished);
    EXPECT_EQ(session.textDisplayMode, TextDisplayMode::whileSpeaking);
    EXPECT_EQ(session.numeralNormalizationMode, NumeralNormalizationMode::transcriptionOnly);
    // One second at 16 kHz. The numbers in "release0" and "cancel0" are the index of the capture,
    // counted from 0.
    EXPECT_EQ(m_preparation.segmentedSamples->load(), 16000u) << "every captured block reaches the segmentation";
    EXPECT_EQ(m_coordinator->captureLiveDelivery(), nullptr);
}

TEST_F(DictationTest, DroppedTakesAndFailedStartsCancelTheirSegmentation)
{
    m_preparation.segmented = true;
    m_preparation.live = true;
    // The first live write has to fail, because that is what brings up the preview whose removal
    // is checked below.
    m_inserter.script = std::deque<InsertionResult>(50, InsertionResult::retryable);
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    auto dropped = m_coordinator->captureLiveDelivery();
    dropped->recognizedText = QStringLiteral("noise");
    m_coordinator->startLiveDelivery(dropped);
    settle();
    ASSERT_EQ(m_preview.shown.size(), 1);
    m_capture.capture(1.0, 0.0f); // short and silent
    settle();
    m_coordinator->stopRecording();
    settle();
    EXPECT_EQ(m_preparation.calls, (QStringList{"prepare", "release0", "cancel0"}));
    EXPECT_TRUE(dropped->target->isCancelled());
    EXPECT_EQ(m_preview.hides, 1) << "no preview is left behind";
    EXPECT_EQ(m_coordinator->recoveryPreviewOwner(), std::nullopt);
    EXPECT_FALSE(dropped->recoveryTask->isRunning());

    // The second way to lose a take: the start itself fails after its preparation, so the
    // segmentation with index 1 and its live target must be cancelled without any stop.
    m_capture.failStart = true;
    m_coordinator->startRecording();
    m_capture.finishStart();
    ASSERT_TRUE(waitUntil([this] { return logCount("[App] Recording failed: ") == 1; }));
    EXPECT_EQ(m_preparation.calls.last(), QStringLiteral("cancel1"));
    EXPECT_TRUE(m_preparation.states[1]->target->isCancelled());
    EXPECT_EQ(m_coordinator->captureLiveDelivery(), nullptr);
}

// The same two loud seconds meet two kinds of invalidation. A processing failure discards them and
// cancels the segmentation, while a route change releases it and queues the take as interrupted.
TEST_F(DictationTest, CaptureInvalidationKeepsARouteChangeAndDropsAProcessingFailure)
{
    m_preparation.segmented = true;
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    m_capture.capture(2.0, 0.2f);
    m_capture.invalidate(AudioCaptureInvalidationKind::processingFailure);
    EXPECT_EQ(logCount("[App] Recording capture invalidated kind=processingFailure error=device gone"), 1);
    EXPECT_EQ(m_preparation.calls, (QStringList{"prepare", "release0", "cancel0"}));
    EXPECT_EQ(m_state, AppState::idle());
    ASSERT_FALSE(m_capsule.hints.empty());
    EXPECT_EQ(m_capsule.hints.back().text, QStringLiteral("error.microphone_unavailable"));
    EXPECT_EQ(m_capsule.hints.back().seconds, 2.0);
    EXPECT_FALSE(m_capsule.hints.back().persistent);
    // Longer than the 1200 ms after which an interrupted take would go on, so a session merely
    // held back would show up here.
    m_clock.advance(std::chrono::seconds(2));
    QTest::qWait(20);
    EXPECT_TRUE(m_processor.sessions.empty());
    EXPECT_EQ(logCount("[App] Queued recording"), 0);

    ASSERT_NO_FATAL_FAILURE(startCaptured());
    m_capture.capture(2.0, 0.2f);
    m_capture.invalidate(AudioCaptureInvalidationKind::routeChanged);
    EXPECT_EQ(logCount("[App] Recording capture invalidated kind=routeChanged error=device gone"), 1);
    // Skips the three entries of the first capture. No "cancel1" follows, because this take is
    // kept.
    EXPECT_EQ(m_preparation.calls.mid(3), (QStringList{"prepare", "release1"}));
    EXPECT_EQ(logCount("interrupted=true"), 1);
}

// The older take made one refused write at its stop, and its retries would fall due at 100 and 300
// ms. A new recording stops them, so after 500 ms the count is still one.
TEST_F(DictationTest, NewRecordingStopsOlderLiveTypingAndHidesItsPreview)
{
    const auto older = typeLiveAfterTheStop(QStringLiteral("older"));
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(m_preview.shown, QStringList{QStringLiteral("older")}) << "the processed session's preview";

    m_coordinator->startRecording();
    EXPECT_TRUE(older->stopped);
    EXPECT_TRUE(older->writeBlocked);
    EXPECT_EQ(m_preview.hides, 1);
    EXPECT_EQ(m_coordinator->recoveryPreviewOwner(), std::nullopt);
    advanceStepwise(std::chrono::milliseconds(500));
    EXPECT_EQ(m_inserter.writes.size(), 1u);
}

// The writes fall at 0, 100 and 300 ms, and the script lets the third succeed. Each retry uses the
// text recognized by then, so "hello world" replaces "hello" in the preview at 100 ms and is typed
// as a whole at 300 ms.
TEST_F(DictationTest, RecoveryPreviewFollowsFailedLiveWritesUntilEverythingIsTyped)
{
    m_preparation.live = true;
    m_inserter.script = {InsertionResult::retryable, InsertionResult::retryable, InsertionResult::verified};
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    auto live = m_coordinator->captureLiveDelivery();
    ASSERT_NE(live, nullptr);
    live->recognizedText = QStringLiteral("hello");
    m_coordinator->startLiveDelivery(live);
    settle();
    EXPECT_EQ(m_preview.shown, QStringList{QStringLiteral("hello")});
    EXPECT_EQ(m_coordinator->recoveryPreviewOwner(), live->target->id);

    live->recognizedText = QStringLiteral("hello world");
    advanceStepwise(std::chrono::milliseconds(100));
    EXPECT_EQ(m_preview.texts, QStringList{QStringLiteral("hello world")});
    EXPECT_EQ(live->recoveryDeadline, std::nullopt) << "no deadline while the user speaks";
    advanceStepwise(std::chrono::milliseconds(200));
    EXPECT_EQ(live->deliveredText, QStringLiteral("hello world"));
    EXPECT_EQ(m_preview.hides, 1);
    EXPECT_EQ(m_coordinator->recoveryPreviewOwner(), std::nullopt);
}

// Closing the preview counts as giving up on live typing for this take: the retry task ends and
// the field is blocked, so none of the many refusals left in the script is used.
TEST_F(DictationTest, ClosingTheRecoveryPreviewStopsTypingAndBlocksTheField)
{
    m_preparation.live = true;
    m_inserter.script = std::deque<InsertionResult>(50, InsertionResult::retryable);
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    auto live = m_coordinator->captureLiveDelivery();
    live->recognizedText = QStringLiteral("hello");
    m_coordinator->startLiveDelivery(live);
    settle();
    ASSERT_TRUE(m_preview.close);

    m_preview.close();
    settle();
    EXPECT_TRUE(live->previewDismissed);
    EXPECT_TRUE(live->stopped);
    EXPECT_TRUE(live->writeBlocked);
    EXPECT_FALSE(live->recoveryTask->isRunning());
    EXPECT_EQ(m_coordinator->recoveryPreviewOwner(), std::nullopt);
    advanceStepwise(std::chrono::milliseconds(500));
    EXPECT_EQ(m_inserter.writes.size(), 1u);
}

// The gaps between writes are 100, 200, 400 and 400 ms. The wait begun at 700 ms runs past the
// one-second deadline, so one last write comes at 1100 ms; without the deadline another would fall
// within the 2000 ms tested.
TEST_F(DictationTest, AfterTheStopFailingLiveWritesAreGivenUpOneSecondAfterTheFirst)
{
    const auto live = typeLiveAfterTheStop(QStringLiteral("hello"));
    ASSERT_NE(live, nullptr);
    EXPECT_NE(live->recoveryDeadline, std::nullopt);
    advanceStepwise(std::chrono::milliseconds(2000));
    EXPECT_EQ(m_inserter.writes.size(), 5u) << "at 0, 100, 300, 700 and 1100 ms";
    EXPECT_TRUE(live->stopped);
    EXPECT_TRUE(live->writeBlocked);
}

} // namespace
} // namespace talvenor
