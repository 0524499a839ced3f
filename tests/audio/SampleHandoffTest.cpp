/*
 * Follows blocks of samples from an appending thread to one consumer, and the start, cancel and
 * clean-up of the capture startup that exposes such a queue. Early blocks are held until
 * setConsumer replays them on its caller's thread; later ones are delivered inside append. Startup
 * tests hand begin an operation and a clean-up, then read the outcome from waitUntilStarted, which
 * returns or throws. The closing tests cover the recorded peak, the latency log line and
 * preparation keys in a hash set.
 */
#include "audio/AudioCaptureStartup.h"
#include "audio/AudioRecordingStartupError.h"
#include "audio/AudioRecordingStartupMetrics.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace talvenor;
using Block = AudioCaptureSampleQueue::Block;

namespace {

TEST(SampleQueue, BlocksBeforeTheConsumerArriveInOrderOnceThenFlowOnTheAppendingThread)
{
    AudioCaptureSampleQueue queue;
    std::vector<float> received;
    std::vector<std::thread::id> threads;
    std::thread producer([&] {
        for (float value : {1.0f, 2.0f, 3.0f})
            queue.append(Block{value});
        queue.append(Block{}); // empty blocks are ignored
    });
    // Joining here puts all four appends before setConsumer, so the first part tests the replay of
    // a backlog and not live delivery.
    producer.join();
    queue.setConsumer([&](const Block &block) {
        received.push_back(block.front());
        threads.push_back(std::this_thread::get_id());
    });
    ASSERT_EQ(received, (std::vector<float>{1, 2, 3}));
    // The replay runs synchronously inside setConsumer, so all three ids are this thread's, and
    // the empty block has left no fourth entry.
    EXPECT_EQ(threads, std::vector<std::thread::id>(3, std::this_thread::get_id()));

    std::thread::id appender;
    std::thread late([&] {
        appender = std::this_thread::get_id();
        queue.append(Block{4.0f});
    });
    late.join();
    EXPECT_EQ(received, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(threads.back(), appender);
}

TEST(SampleQueue, ManyProducerBlocksAreDeliveredExactlyOnceInAppendOrder)
{
    AudioCaptureSampleQueue queue;
    std::vector<float> received;
    std::atomic<bool> consumerSet{false};
    std::thread producer([&] {
        for (int i = 0; i < 5000; ++i) {
            queue.append(Block{float(i)});
            // The producer pauses after block 2500 until setConsumer has returned, so blocks 2501
            // to 4999 are sure to take the live path. Without the pause it could append all 5000
            // first, and the switch from backlog to live delivery would go untested.
            if (i == 2500) {
                while (!consumerSet.load())
                    std::this_thread::yield();
            }
        }
    });
    std::thread consumer([&] {
        // This push_back takes no lock although both threads may deliver, so the test relies on
        // the queue running one consumer call at a time.
        queue.setConsumer([&](const Block &block) { received.push_back(block.front()); });
        consumerSet = true;
    });
    producer.join();
    consumer.join();
    // A fatal check, because the loop below indexes 5000 elements and would read past the end of a
    // shorter vector.
    ASSERT_EQ(received.size(), 5000u);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(received[i], float(i));
}

TEST(SampleQueue, SecondConsumerIsIgnored)
{
    AudioCaptureSampleQueue queue;
    int first = 0;
    int second = 0;
    queue.setConsumer([&](const Block &) { ++first; });
    // The first consumer stays in place: a later one neither replaces it nor receives a copy of
    // the block.
    queue.setConsumer([&](const Block &) { ++second; });
    queue.append(Block{1.0f});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST(SampleQueue, ClosingMidBatchDropsTheRest)
{
    AudioCaptureSampleQueue queue;
    for (float value : {1.0f, 2.0f, 3.0f})
        queue.append(Block{value});
    std::vector<float> received;
    // The queue is closed from inside a delivery while 2 and 3 are still waiting. Delivery
    // therefore has to check for closing between blocks, and close must be callable from the
    // consumer itself.
    queue.setConsumer([&](const Block &block) {
        received.push_back(block.front());
        queue.close();
    });
    EXPECT_EQ(received, (std::vector<float>{1}));
    // Closing is final: neither a new block nor a new consumer brings anything more, so the result
    // stays {1}.
    queue.append(Block{4.0f});
    queue.setConsumer([&](const Block &block) { received.push_back(block.front()); });
    EXPECT_EQ(received, (std::vector<float>{1}));
    EXPECT_TRUE(queue.isClosed());
}

TEST(SampleQueue, ABlockAppendedByTheConsumerComesAfterTheBatch)
{
    AudioCaptureSampleQueue queue;
    queue.append(Block{1.0f});
    queue.append(Block{2.0f});
    std::vector<float> received;
    // Block 9 is appended during the delivery of 1, while 2 still waits, so it goes to the back
    // and the order is 1, 2, 9. Delivering it at once would nest consumer calls and overtake 2.
    queue.setConsumer([&](const Block &block) {
        received.push_back(block.front());
        if (block.front() == 1.0f) {
            queue.append(Block{9.0f});
            EXPECT_EQ(received.size(), 1u); // not delivered inside its own call
        }
    });
    EXPECT_EQ(received, (std::vector<float>{1, 2, 9}));
}

class CaptureStartupTest : public ::testing::Test {
protected:
    // Atomic so that a clean-up run on another thread can be counted while the test thread reads
    // the number.
    std::atomic<int> cleanups{0};
    std::function<void()> cleanup()
    {
        // The callback captures the fixture by pointer. That holds because each startup is a local
        // of the test body and is destroyed before the fixture.
        return [this] { ++cleanups; };
    }
};

TEST_F(CaptureStartupTest, CancelBeforeBeginFailsTheWaitAndBeginDoesNothing)
{
    AudioCaptureStartup startup;
    // A cancel that comes before begin is remembered. The later begin runs neither the operation
    // nor the clean-up, since nothing was started that would need undoing.
    startup.cancel();
    EXPECT_THROW(startup.waitUntilStarted(), AudioCaptureCancelled);
    std::atomic<bool> ran{false};
    startup.begin([&](std::stop_token) { ran = true; }, cleanup());
    EXPECT_THROW(startup.waitUntilStarted(), AudioCaptureCancelled);
    EXPECT_FALSE(ran);
    EXPECT_EQ(cleanups, 0);
}

TEST_F(CaptureStartupTest, CancelAfterSuccessCleansUpExactlyOnce)
{
    AudioCaptureStartup startup;
    startup.begin([](std::stop_token) {}, cleanup());
    startup.waitUntilStarted();
    // A successful start only keeps the clean-up for later; the first cancel uses it up and the
    // second finds nothing to run.
    EXPECT_EQ(cleanups, 0);
    startup.cancel();
    startup.cancel();
    EXPECT_EQ(cleanups, 1);
    EXPECT_TRUE(startup.samples().isClosed());
}

TEST_F(CaptureStartupTest, AFailedStartClosesTheQueueCleansUpAndRethrows)
{
    AudioCaptureStartup startup;
    startup.begin([](std::stop_token) { throw AudioRecordingStartupError::withoutPayload(
                                            AudioRecordingStartupError::Kind::firstBufferTimedOut); },
                  cleanup());
    try {
        startup.waitUntilStarted();
        // Reached only if the wait returns normally, which would mean that the operation's error
        // was lost.
        FAIL();
    } catch (const AudioRecordingStartupError &error) {
        EXPECT_EQ(error.kind(), AudioRecordingStartupError::Kind::firstBufferTimedOut);
    }
    // Read straight after the wait has thrown, so the clean-up must be finished before the failure
    // is reported.
    EXPECT_EQ(cleanups, 1);
    EXPECT_TRUE(startup.samples().isClosed());
}

TEST_F(CaptureStartupTest, CancelDuringTheStartUndoesItOnlyAfterItReturned)
{
    AudioCaptureStartup startup;
    std::promise<void> entered;
    std::atomic<bool> operationReturned{false};
    std::atomic<bool> cleanupSawReturn{false};
    startup.begin(
        [&](std::stop_token token) {
            entered.set_value();
            while (!token.stop_requested())
                std::this_thread::yield();
            // Lingering after the stop request widens the window in which a clean-up that came too
            // early would still read operationReturned as false.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            operationReturned = true;
        },
        [&] {
            cleanupSawReturn = operationReturned.load();
            ++cleanups;
        });
    // Makes sure the operation is already running; a cancel before that could take the path where
    // it never runs at all.
    entered.get_future().wait();
    startup.cancel();
    EXPECT_TRUE(startup.samples().isClosed()); // closed at once
    EXPECT_THROW(startup.waitUntilStarted(), AudioCaptureCancelled);
    EXPECT_EQ(cleanups, 1);
    EXPECT_TRUE(cleanupSawReturn);
}

TEST_F(CaptureStartupTest, TheCleanupWaitLastsUntilTheRunningCleanupReturned)
{
    AudioCaptureStartup startup;
    std::promise<void> cleanupEntered;
    std::promise<void> releaseCleanup;
    std::shared_future<void> released = releaseCleanup.get_future().share();
    std::atomic<bool> cleanupReturned{false};
    startup.begin([](std::stop_token) {}, [&] {
        cleanupEntered.set_value();
        released.wait();
        cleanupReturned = true;
    });
    startup.waitUntilStarted();
    std::thread runner([&] { startup.cancel(); }); // runs the clean-up
    cleanupEntered.get_future().wait();
    // This call must return without waiting for the running clean-up. The same thread releases it
    // further down, so blocking here would deadlock the test.
    startup.cancel(); // a second caller finds it taken
    std::atomic<bool> waitReturned{false};
    std::thread waiter([&] {
        startup.waitUntilCleanedUp();
        waitReturned = true;
    });
    // Gives the waiter time to return wrongly. A slowly scheduled waiter can hide a mistake here
    // but cannot cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(waitReturned) << "the wait returned while the clean-up still ran";
    releaseCleanup.set_value();
    runner.join();
    waiter.join();
    EXPECT_TRUE(cleanupReturned);
}

TEST_F(CaptureStartupTest, ACancelledWaiterCancelsTheStartup)
{
    AudioCaptureStartup startup;
    startup.begin(
        [](std::stop_token token) {
            // The operation ends only on a stop request, so the test can finish only if stopping
            // the waiter's own token is passed on to the startup.
            while (!token.stop_requested())
                std::this_thread::yield();
        },
        cleanup());
    std::stop_source waiter;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        waiter.request_stop();
    });
    EXPECT_THROW(startup.waitUntilStarted(waiter.get_token()), AudioCaptureCancelled);
    canceller.join();
    EXPECT_EQ(cleanups, 1);
}

TEST_F(CaptureStartupTest, CompletionArrivesOnTheContextThread)
{
    AudioCaptureStartup startup;
    QObject context;
    // A plain bool is enough because the completion runs on this thread, from the event loop that
    // qWaitFor turns.
    bool called = false;
    std::exception_ptr received;
    startup.begin([](std::stop_token) {}, cleanup());
    startup.whenStarted(&context, [&](std::exception_ptr error) {
        called = true;
        received = error;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return called; }, 2000));
    // A null exception pointer reports success.
    EXPECT_FALSE(received);
}

TEST(CaptureStartupPeak, KeepsTheHighestFiniteLevel)
{
    AudioCaptureStartup startup;
    startup.raiseRecordedPeak(0.2f);
    // Infinity would win a plain maximum and then hide every real level, so it is skipped; 0.1 is
    // skipped for being lower than 0.2.
    startup.raiseRecordedPeak(std::numeric_limits<float>::infinity());
    startup.raiseRecordedPeak(0.1f);
    EXPECT_FLOAT_EQ(startup.recordedPeak(), 0.2f);
}

TEST(StartupLatencyRecord, WritesTheLineWithRoundingAndUnavailable)
{
    AudioRecordingStartupMetrics metrics(100.0, "recording");
    // Seconds are printed as whole milliseconds: 12.6 becomes 13, 12.4 becomes 12, and the 0.5 of
    // the capture start goes up to 1.
    metrics.setPreparation(0.0126);
    metrics.setGateWait(0.0124);
    metrics.beginAttempt(1);
    metrics.setCaptureStarted(0.0005);
    metrics.markFirstBuffer(0.1);
    metrics.markFirstBuffer(0.2); // only the first mark counts
    metrics.setCacheHit(true);
    EXPECT_EQ(metrics.log(false),
              "[StartupLatency] entry=recording succeeded=false cache_hit=true retries=1 preparation_ms=13 "
              "gate_wait_ms=12 capture_started_ms=1 first_buffer_ms=100 first_samples_ms=unavailable "
              "capture_ready_ms=unavailable");
    // A new attempt clears what the previous attempt measured but keeps the preparation time,
    // which was set before any attempt began.
    metrics.beginAttempt(0);
    EXPECT_FALSE(metrics.snapshot().firstBuffer);
    EXPECT_FALSE(metrics.snapshot().captureStarted);
    EXPECT_TRUE(metrics.snapshot().preparation);
}

TEST(StartupLatencyRecord, FreshMetricsPrintEveryDurationUnavailable)
{
    AudioRecordingStartupMetrics metrics(0, "microphoneCheck");
    EXPECT_EQ(metrics.log(true),
              "[StartupLatency] entry=microphoneCheck succeeded=true cache_hit=false retries=0 "
              "preparation_ms=unavailable gate_wait_ms=unavailable capture_started_ms=unavailable "
              "first_buffer_ms=unavailable first_samples_ms=unavailable capture_ready_ms=unavailable");
    // 2.5 ms goes up to 3, whereas rounding halves to even would give 2.
    EXPECT_EQ(AudioRecordingStartupMetrics::formatMilliseconds(0.0025), "3");
}

TEST(PreparationKey, RouteModeTellsKeysApart)
{
    const AudioRecorderPreparationKey a{AudioCaptureProcessingMode::whisper, AudioInputRouteMode::configured};
    const AudioRecorderPreparationKey b{AudioCaptureProcessingMode::whisper, AudioInputRouteMode::systemDefault};
    EXPECT_NE(a, b);
    EXPECT_EQ(a, (AudioRecorderPreparationKey{AudioCaptureProcessingMode::whisper, AudioInputRouteMode::configured}));
    // The repeated key collapses, which needs the hash to agree with equality; the route mode
    // alone keeps the two others apart.
    QSet<AudioRecorderPreparationKey> keys{a, b, a};
    EXPECT_EQ(keys.size(), 2);
}

} // namespace
