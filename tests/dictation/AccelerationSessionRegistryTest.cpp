#include "dictation/processing/AccelerationSessionRegistry.h"

#include "core/DebugLogger.h"
#include "segmentation/AccelerationScheduler.h"
#include "segmentation/AccelerationSession.h"
#include "support/ManualClock.h"
#include "support/ProcessThreads.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

bool isEventually(const std::function<bool()> &isDone)
{
    QDeadlineTimer deadline(std::chrono::seconds(10));
    while (!isDone() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return isDone();
}

// A session taken out is deleted from the event loop; when no loop runs again before the
// registry goes (the program's end), the registry deletes it, and its worker's thread ends.
TEST(AccelerationSessionRegistry, ASessionTakenOutGoesWithTheRegistryWhenNoEventLoopRunsFirst)
{
    const QString threadName = QStringLiteral("registry.segments");
    testing::ManualClock clock;
    AccelerationScheduler scheduler(clock);
    DebugLogger logger;
    auto registry = std::make_unique<AccelerationSessionRegistry>();
    AccelerationSession::Settings settings;
    settings.supportsLiveSegmentation = true;
    AccelerationSession &session = registry->add(AccelerationSession::start(
        {scheduler, clock, logger,
         [] { return VoiceDetectorCreation(VoiceDetectorError(InferenceError{QStringLiteral("no model")})); },
         threadName, {}},
        std::move(settings)));
    const QUuid id = session.id();
    ASSERT_TRUE(isEventually([&] { return testing::threadsNamed(threadName) == 1; }));

    session.cancel();
    registry->remove(id);
    EXPECT_EQ(registry->find(id), nullptr);
    registry.reset();
    EXPECT_EQ(testing::threadsNamed(threadName), 0);
}

} // namespace
} // namespace talvenor
