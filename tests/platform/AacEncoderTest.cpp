#include "platform/AacEncoder.h"

#include "platform/CurrentThreadName.h"
#include "support/ProcessThreads.h"

#include <gtest/gtest.h>

#include <thread>

using namespace talvenor;

namespace {

// The program's end drops the encoder right after a take asked it to prepare: the background
// load must not run on (a library loaded or unloaded beside the process's exit handlers brings
// it down). The load's thread takes the name of the thread that asked for it, as the system
// copies a thread's name to the threads it starts.
TEST(AacEncoder, APreparationStillLoadingEndsWithTheEncoder)
{
    const QString askingThread = QStringLiteral("aac.prepare");
    std::unique_ptr<AacEncoder> encoder = AacEncoder::create();
    ASSERT_NE(encoder, nullptr);
    std::thread([&] {
        setCurrentThreadName(askingThread);
        encoder->prepare();
        encoder->prepare(); // while the first load runs: no second one
    }).join();

    encoder.reset();
    EXPECT_EQ(talvenor::testing::threadsNamed(askingThread), 0);
}

} // namespace
