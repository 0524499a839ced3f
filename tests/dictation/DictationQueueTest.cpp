// The queue: one take at a time, its badge, retry and cancelling every take.
#include "DictationFixture.h"

namespace talvenor {
namespace {

TEST_F(DictationTest, BadgeCountsSessionsAheadOnlyWhileRecording)
{
    ASSERT_NO_FATAL_FAILURE(record(1.0));
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 1; }));
    EXPECT_EQ(m_capsule.queueCounts.back(), 0) << "no badge without a recording";
    ASSERT_NO_FATAL_FAILURE(record(1.0));
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    // The first take is being processed and the second is pending, so two sessions are ahead of
    // the one being recorded.
    EXPECT_EQ(m_capsule.queueCounts.back(), 2);
    m_capture.capture(1.0, 0.2f);
    m_controller->stopRecording();
    EXPECT_EQ(m_capsule.queueCounts.back(), 0);
    // The stopped take has joined the other two. The queue counts all three, including the active
    // one, while the badge has already gone back to 0.
    EXPECT_EQ(m_queue->state().queueCount(), 3);

    // The next session is presented once when it is taken.
    const std::size_t presented = m_capsule.transcribing.size();
    m_processor.finish();
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 2; }));
    settle();
    EXPECT_EQ(m_capsule.transcribing.size(), presented + 1);
}

TEST_F(DictationTest, RetryRunsOnlyOnAnIdleQueue)
{
    QueuedRecordingSession failed;
    failed.id = QUuid::createUuid();
    failed.audio = std::vector<float>(16000, 0.1f);
    failed.duration = 1.0;
    // The copy gets an id of its own, by which the log line and the processed session are
    // recognised below.
    const QueuedRecordingSession retry = failed.retryCopy(QUuid::createUuid());

    ASSERT_NO_FATAL_FAILURE(record(1.0));
    ASSERT_NO_FATAL_FAILURE(record(1.0));
    // One take is active and one pending, so the retry is refused; it is logged and the pending
    // list stays at one.
    m_controller->retryQueuedRecording(retry);
    EXPECT_EQ(logCount("[App] Capsule retry ignored because recording queue is busy"), 1);
    EXPECT_EQ(m_queue->state().pendingSessions.size(), 1u);

    // Leaves the queue idle at once, which is why the same retry is accepted on the next line.
    m_controller->cancelTranscriptionQueue();
    m_controller->retryQueuedRecording(retry);
    EXPECT_EQ(m_state, AppState::transcribing());
    EXPECT_TRUE(m_log.contains("[App] Retrying queued recording " + retry.id.toString(QUuid::WithoutBraces)));
    // The two sessions are the first take and the retry. The second take was cancelled while
    // pending and never reached the processor.
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 2; }));
    EXPECT_EQ(m_processor.sessions.back().id, retry.id);
    m_processor.finish();
    ASSERT_TRUE(waitUntil([this] { return m_state == AppState::idle(); }));
}

TEST_F(DictationTest, CancellingTheQueueEndsTheActiveAndPendingSessions)
{
    // Gives each take a segmentation, so that cancelling has something to stop for the takes that
    // are still waiting.
    m_preparation.segmented = true;
    for (int take = 0; take < 3; ++take)
        ASSERT_NO_FATAL_FAILURE(record(1.0));
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 1; }));
    ASSERT_EQ(m_queue->state().pendingSessions.size(), 2u);

    m_results->showRecoveryPreview(QStringLiteral("on screen"));
    ASSERT_TRUE(m_capsule.cancel);
    m_capsule.cancel(); // the capsule's cancel action
    ASSERT_TRUE(waitUntil([this] { return m_log.contains("[App] User cancelled transcription queue"); }));
    for (const auto &target : m_targets)
        EXPECT_TRUE(target->isCancelled());
    // Take 0 is the active one and is cancelled through the processor, once. Takes 1 and 2 are
    // pending, which gives "cancel1" and "cancel2" below and no "cancel0".
    EXPECT_EQ(m_processor.cancels, 1);
    // The waiting takes' segmentation stops here; the processing stops the one it holds.
    EXPECT_EQ(m_preparation.calls.filter("cancel"), (QStringList{"cancel1", "cancel2"}));
    EXPECT_TRUE(m_queue->state().isIdle());
    EXPECT_FALSE(m_results->look().isShown()) << "the panel goes with the queue";
    EXPECT_EQ(m_state, AppState::idle());
    // Real time, not the manual clock: the queue's loop gets a chance to run, so that its taking
    // nothing means something.
    QTest::qWait(20);
    EXPECT_EQ(m_processor.sessions.size(), 1u) << "the loop takes no further session";
}

TEST_F(DictationTest, CancellingTheQueueEndsAReplyPresentationSoLaterTakesRun)
{
    ActiveReplyContext reply;
    reply.command = QStringLiteral("reply");
    // Presented before the recording, so the take is queued while the reply already owns the
    // target and has to wait.
    m_results->presentReply(reply, std::nullopt, TextResultAction::copyOnly);
    ASSERT_NO_FATAL_FAILURE(record(1.0));
    QTest::qWait(20);
    EXPECT_TRUE(m_processor.sessions.empty()) << "the reply holds the target";

    // Drops the waiting take along with the reply, so the single session seen at the end is the
    // take recorded afterwards.
    m_controller->cancelTranscriptionQueue();
    EXPECT_FALSE(m_results->activeReplyContext());
    EXPECT_FALSE(m_results->replyAssistantOwnsTarget());

    ASSERT_NO_FATAL_FAILURE(record(1.0));
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 1; }));
}

} // namespace
} // namespace talvenor
