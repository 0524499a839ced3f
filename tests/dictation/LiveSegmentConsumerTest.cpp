/*
 * Drives consumeLiveSegmentStream with hand-made segment events and checks what gets typed, logged
 * and previewed. The fixture builds a Dictation over fakes, starts a recording and keeps the
 * delivery state that the reader, the typing and the assertions share. A test calls consume()
 * first, then yields events into the stream and calls settle() so that the queued work runs.
 * Simulated writes and retries finish only when the test advances the manual clock, so each step
 * in time is followed by another settle().
 */
#include "dictation/capture/LiveSegmentConsumer.h"

#include "dictation/TestPresenters.h"
#include "dictation/assembly/Dictation.h"
#include "dictation/capture/DictationController.h"
#include "insertion/TextInsertionTarget.h"
#include "segmentation/AccelerationLiveSegmentStream.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "session/LiveTyping.h"
#include "session/ScriptedInserter.h"
#include "session/SessionFakes.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using namespace std::chrono_literals;

// Start and end are sample positions and the index counts from zero. The tests pass adjoining
// ranges, each start being the previous end.
SpeechSegment segment(int index, std::int64_t start, std::int64_t end)
{
    SpeechSegment cut;
    cut.index = index;
    cut.start = start;
    cut.end = end;
    return cut;
}

class LiveSegmentConsumerTest : public ::testing::Test {
protected:
    // The order matters: the fakes are configured and the dependencies filled in before Dictation
    // takes them, and recording must have started before captureLiveDelivery() is asked for the
    // state that consume() needs.
    LiveSegmentConsumerTest()
    {
        m_presenters = std::make_unique<talvenor::testing::TestPresenters>(
            talvenor::testing::TestPresenters::Views{.capsule = m_capsule, .clock = m_clock, .capture = m_capture});
        m_preview.follow(m_presenters->results);
        Dictation::Dependencies dependencies{m_capture, m_clock, m_presenters->capsule, m_presenters->results,
                                             m_processor, m_settings.settings};
        dependencies.liveInserter = &m_inserter;
        dependencies.preparation = &m_preparation;
        dependencies.captureTarget = [] { return std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{}); };
        dependencies.log = [this](const QString &line) { m_log.append(line); };
        m_capture.clock = &m_clock;
        m_preparation.live = true;
        m_dictation = std::make_unique<Dictation>(std::move(dependencies));
        m_dictation->controller().startRecording();
        m_state = m_dictation->controller().captureLiveDelivery();
    }

    // The reader gets the dictation's own live typing and the state of the capture already
    // running, so what the controller does to that capture, such as discarding it, reaches the
    // reader too.
    void consume()
    {
        consumeLiveSegmentStream(&m_dictation->liveTyping(), &m_owner, m_stream, m_state,
                                 [this](const QString &line) { m_log.append(line); });
    }

    // Repeats the event pass because work handled in one pass can post more for the next. It
    // leaves the manual clock alone, so a write with a duration stays unfinished.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    testing::FakeCaptureSource m_capture;
    testing::ManualClock m_clock;
    testing::FakeCapsule m_capsule;
    testing::FakeProcessor m_processor;
    testing::ScratchDictationSettings m_settings;
    testing::FakeCapturePreparation m_preparation;
    testing::ScriptedInserter m_inserter{m_clock};
    testing::FakeRecoveryPreview m_preview;
    QStringList m_log;
    std::unique_ptr<talvenor::testing::TestPresenters> m_presenters;
    // Declared after the presenters and fakes it was built with, so it is destroyed before them.
    std::unique_ptr<Dictation> m_dictation;
    std::shared_ptr<LiveTranscriptionDeliveryState> m_state;
    QObject m_owner;
    AccelerationLiveSegmentStream m_stream;
};

TEST_F(LiveSegmentConsumerTest, SegmentsAreJoinedAndTypedAsTheyArrive)
{
    ASSERT_NE(m_state, nullptr);
    // Gives each write a length, so that the later segments arrive while "Hello" is still being
    // written.
    m_inserter.writeDuration = 10ms;
    consume();
    EXPECT_TRUE(m_state->deliveryTask->isRunning());

    m_stream.yield(AccelerationLiveSegmentEvent::completed(segment(0, 0, 16000), QStringLiteral("Hello")));
    settle();
    EXPECT_EQ(m_inserter.texts(), QStringList{QStringLiteral("Hello")});

    m_stream.yield(AccelerationLiveSegmentEvent::completed(segment(1, 16000, 30000), QStringLiteral("world")));
    // A blank segment must add neither text nor an extra space: "world" gets a joining space in
    // front, while ", friend" follows it directly.
    m_stream.yield(AccelerationLiveSegmentEvent::completed(segment(2, 30000, 32000), QStringLiteral(" \n")));
    m_stream.yield(AccelerationLiveSegmentEvent::completed(segment(3, 32000, 40000), QStringLiteral(", friend")));
    m_stream.finish();
    settle();
    // The first 10ms end the write of "Hello" and the next 10ms end the joined write; the third
    // step is slack.
    for (int step = 0; step < 3; ++step) {
        m_clock.advance(10ms);
        settle();
    }

    EXPECT_EQ(m_state->recognizedText, QStringLiteral("Hello world, friend"));
    // Equals the end of the last segment, 40000, not a count of segments or characters.
    EXPECT_EQ(m_state->recognizedSamples, 40000);
    EXPECT_EQ(m_state->deliveredText, QStringLiteral("Hello world, friend"));
    // What arrived during the first write goes out in one write.
    EXPECT_EQ(m_inserter.texts(), (QStringList{QStringLiteral("Hello"), QStringLiteral(" world, friend")}));
    EXPECT_FALSE(m_state->deliveryTask->isRunning());
}

TEST_F(LiveSegmentConsumerTest, FailedSegmentEndsLiveTypingWithItsLogLine)
{
    consume();
    m_stream.yield(AccelerationLiveSegmentEvent::completed(segment(0, 0, 100), QStringLiteral("one")));
    m_stream.yield(AccelerationLiveSegmentEvent::completed(segment(1, 100, 200), QStringLiteral("two")));
    // The failure sits between good segments to show both sides: what came before is still typed,
    // and "four" after it is dropped although it was recognised.
    m_stream.yield(AccelerationLiveSegmentEvent::failed(segment(2, 200, 300), RequestCancelled{}));
    m_stream.yield(AccelerationLiveSegmentEvent::completed(segment(3, 300, 400), QStringLiteral("four")));
    settle();

    EXPECT_EQ(m_state->deliveredText, QStringLiteral("one two"));
    // Stays at the end of segment "two"; the failed range 200 to 300 is not counted as recognised.
    EXPECT_EQ(m_state->recognizedSamples, 200);
    // The log numbers segments from one, so index 2 appears as segment=3.
    EXPECT_EQ(m_log.filter(QStringLiteral("[LiveTranscription] session=") + m_state->target->logId()
                           + QStringLiteral(" segment=3 asr_failed="))
                  .size(),
              1);
    EXPECT_FALSE(m_state->deliveryTask->isRunning());
}

TEST_F(LiveSegmentConsumerTest, EndWaitsForTypingAndHidesThePreviewUnlessBlocked)
{
    // The first write fails in a way that can be retried, which brings up the recovery preview;
    // the second attempt succeeds.
    m_inserter.script = {InsertionResult::retryable, InsertionResult::verified};
    consume();
    m_stream.yield(AccelerationLiveSegmentEvent::completed(segment(0, 0, 100), QStringLiteral("one")));
    m_stream.finish();
    settle();
    EXPECT_EQ(m_preview.shown, QStringList{QStringLiteral("one")});
    EXPECT_TRUE(m_state->deliveryTask->isRunning()) << "waits for the running writes";

    // Moves 100ms in small steps, settling after each, so the retry can start and then finish
    // within the loop.
    for (int step = 0; step < 10; ++step) {
        m_clock.advance(10ms);
        settle();
    }
    EXPECT_EQ(m_state->deliveredText, QStringLiteral("one"));
    EXPECT_FALSE(m_state->deliveryTask->isRunning());
    // Once the retry has delivered the text, the preview is hidden exactly once and no longer has
    // an owner.
    EXPECT_EQ(m_preview.hides, 1);
    EXPECT_EQ(m_dictation->liveTyping().recoveryPreviewOwner(), std::nullopt);
}

TEST_F(LiveSegmentConsumerTest, DiscardedCaptureEndsTheReaderWithoutTyping)
{
    consume();
    // Discarding comes before the segment arrives, so "late" finds a reader whose capture is gone:
    // nothing is written and the task ends without the stream being finished.
    m_dictation->controller().discardCaptureLiveTyping();
    m_stream.yield(AccelerationLiveSegmentEvent::completed(segment(0, 0, 100), QStringLiteral("late")));
    settle();
    EXPECT_TRUE(m_inserter.writes.empty());
    EXPECT_FALSE(m_state->deliveryTask->isRunning());
}

} // namespace
} // namespace talvenor
