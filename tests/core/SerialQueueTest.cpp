/*
 * Checks that SerialQueue runs its items one after another on a thread of its own, and that the
 * destructor finishes what is still queued. The first item waits on a gate, which lets the test
 * arrange the reference counts before anything else runs. Results are plain variables, read after
 * waitUntilIdle() or after the queue is destroyed.
 */
#include "core/SerialQueue.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using talvenor::SerialQueue;

namespace {

// Notes the thread that destroys it.
struct Capture {
    std::thread::id *destroyedOn;
    ~Capture() { *destroyedOn = std::this_thread::get_id(); }
};

} // namespace

TEST(SerialQueue, RunsItemsInOrderOnItsOwnNamedThreadAndDropsTheirCapturesThere)
{
    std::vector<int> ran; // the queue's thread only, read after waitUntilIdle
    std::thread::id runningThread;
    std::thread::id captureDestroyedOn;
    char name[16] = {};
    {
        SerialQueue queue(QStringLiteral("talvenor.segmentation.worker"));
        std::promise<void> gate;
        // share() makes the future copyable, and with it the lambda that captures it.
        queue.async([&, opened = gate.get_future().share()] {
            pthread_getname_np(pthread_self(), name, sizeof name);
            opened.wait();
        });
        auto capture = std::make_shared<Capture>(&captureDestroyedOn);
        queue.async([&, capture] { runningThread = std::this_thread::get_id(); });
        capture.reset(); // the queued item holds the last reference
        // Opened after the test has dropped its own reference; otherwise the item could finish
        // first and the capture would be destroyed on the test's thread.
        gate.set_value();
        for (int i = 0; i < 100; ++i)
            queue.async([&ran, i] { ran.push_back(i); });
        queue.waitUntilIdle();
        ASSERT_EQ(ran.size(), 100u);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(ran[std::size_t(i)], i);
        EXPECT_NE(runningThread, std::this_thread::get_id());
        EXPECT_EQ(captureDestroyedOn, runningThread);
        EXPECT_STREQ(name, "talvenor.segmen") << "the first 15 bytes of the name";

        // Added last, still run: the destructor finishes what was added.
        queue.async([&ran] {
            // Keeps the item busy while the destructor starts, so a destructor that did not wait
            // would leave 100 entries and not 101.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ran.push_back(100);
        });
    }
    EXPECT_EQ(ran.size(), 101u);
}
