/*
 * Checks how work reaches the main thread through MainThreadQueue: post() queues an item and
 * returns, while runAndWait() holds the caller until the item has run or the queue is closed. The
 * tests run on the main thread themselves, so posted work moves forward only when they spin the
 * event loop with qWaitFor, qWait or processEvents. A worker that may be waiting for the main
 * thread must not be joined before the loop has served it or the queue has been closed.
 */
#include "core/MainThreadQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using talvenor::MainThreadQueue;

TEST(MainThreadQueue, WorkFromSeveralThreadsRunsOnTheMainThreadInTheOrderEachSentIt)
{
    constexpr int kThreads = 3;
    constexpr int kItems = 200;
    // Sized before the senders start and touched in posted items and by this test alone, so it
    // needs no lock.
    std::vector<std::vector<int>> received(kThreads); // main thread only
    int offMainThread = 0;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop changes t while the senders
        // run.
        senders.emplace_back([&, t] {
            for (int i = 0; i < kItems; ++i) {
                // Data built on the sending thread is read on the main thread.
                auto item = std::make_shared<std::vector<int>>(std::vector<int>{t, i});
                MainThreadQueue::shared().post([&, item] {
                    if (QThread::currentThread() != QCoreApplication::instance()->thread())
                        ++offMainThread;
                    received[size_t((*item)[0])].push_back((*item)[1]);
                });
            }
        });
    }
    for (auto &sender : senders)
        sender.join();
    // The senders are done, but their 3 * 200 = 600 items are still queued; they run while this
    // wait spins the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        size_t total = 0;
        for (const auto &items : received)
            total += items.size();
        return total == size_t(kThreads * kItems);
    }, 5000));
    EXPECT_EQ(offMainThread, 0);
    // Order is promised per sender, so list t must hold 0 to 199 in sequence; how the senders'
    // items interleave is not checked.
    for (const auto &items : received) {
        ASSERT_EQ(items.size(), size_t(kItems));
        for (int i = 0; i < kItems; ++i)
            EXPECT_EQ(items[size_t(i)], i);
    }
}

TEST(MainThreadQueue, WorkPostedOnTheMainThreadWaitsForTheEventLoop)
{
    bool ran = false;
    MainThreadQueue::shared().post([&ran] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(QTest::qWaitFor([&ran] { return ran; }, 2000));
}

TEST(MainThreadQueue, WorkForAContextDeletedBeforeItRunsIsDropped)
{
    auto *context = new QObject;
    bool ranForDeleted = false;
    bool ranForLiving = false;
    QObject living;
    std::thread sender([&] {
        MainThreadQueue::shared().post(context, [&ranForDeleted] { ranForDeleted = true; });
        MainThreadQueue::shared().post(&living, [&ranForLiving] { ranForLiving = true; });
    });
    sender.join();
    // Both items are queued by now and neither has run, because the main thread has not returned
    // to its event loop.
    delete context;
    // The living object's item was posted second by the same thread, so once it has run, the
    // deleted object's item has had its turn.
    EXPECT_TRUE(QTest::qWaitFor([&ranForLiving] { return ranForLiving; }, 2000));
    EXPECT_FALSE(ranForDeleted);
}

TEST(MainThreadQueue, RunAndWaitReturnsAfterTheMainThreadRanTheWorkAndPassesItsFailure)
{
    bool ranOnMainThread = false;
    bool sawResult = false;
    bool sawFailure = false;
    std::atomic<bool> finished{false};
    std::thread caller([&] {
        MainThreadQueue::shared().runAndWait([&ranOnMainThread] {
            ranOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        // A plain bool is enough: runAndWait returns after the main thread has written it. The
        // flag named finished is atomic because the main thread polls it while the caller is still
        // running.
        sawResult = ranOnMainThread;
        try {
            MainThreadQueue::shared().runAndWait([] { throw std::runtime_error("refused"); });
        } catch (const std::runtime_error &) {
            sawFailure = true;
        }
        finished = true;
    });
    // The event loop has to run before the join, since the caller waits for work that this thread
    // must do.
    EXPECT_TRUE(QTest::qWaitFor([&finished] { return finished.load(); }, 5000));
    caller.join();
    EXPECT_TRUE(sawResult);
    EXPECT_TRUE(sawFailure);

    // On the main thread itself the work runs at once.
    bool ranAtOnce = false;
    MainThreadQueue::shared().runAndWait([&ranAtOnce] { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce);
}

TEST(MainThreadQueue, ClosingLetsAWaitingCallerGoWithoutRunningItsWorkAndRefusesLaterWaits)
{
    std::atomic<bool> ran{false};
    std::atomic<int> answers{0};
    // Both answers start as true, so a false at the end can only have come from runAndWait.
    std::atomic<bool> firstAnswer{true};
    std::atomic<bool> laterAnswer{true};
    // The main thread runs no event loop here, as when it joins a worker after its loop ended.
    std::thread caller([&] {
        firstAnswer = MainThreadQueue::shared().runAndWait([&ran] { ran = true; });
        ++answers;
        laterAnswer = MainThreadQueue::shared().runAndWait([&ran] { ran = true; });
        ++answers;
    });
    // Gives the caller time to queue its work and start waiting, so that close() meets a caller
    // already blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Nothing in this file opens the shared queue again, so a test that needs a worker's
    // runAndWait to succeed belongs before this one.
    MainThreadQueue::shared().close();
    caller.join();
    EXPECT_EQ(answers.load(), 2);
    EXPECT_FALSE(firstAnswer.load());
    EXPECT_FALSE(laterAnswer.load());
    // The item left in the queue finds its caller gone and runs nothing.
    QCoreApplication::processEvents();
    QTest::qWait(50);
    EXPECT_FALSE(ran.load());
}
