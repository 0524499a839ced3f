#include "dictation/DictationFixture.h"
#include "dictation/assembly/IdleMemoryRelease.h"
#include "platform/MemoryRelease.h"

namespace talvenor {
namespace {

using namespace std::chrono_literals;

class CountingMemoryRelease final : public MemoryRelease {
public:
    void releaseFreeHeap() override { ++releases; }
    int releases = 0;
};

class IdleMemoryReleaseTest : public DictationTest {
protected:
    IdleMemoryReleaseTest()
        : m_release({.dictation = *m_dictation,
                     .clock = m_clock,
                     .memory = m_memory,
                     .releaseUnused = [this] { ++m_unloads; },
                     .log = [this](const QString &line) { m_log.append(line); },
                     .delay = 2s})
    {
    }

    // One take recorded, taken for processing and, when `finish`, processed to an idle dictation.
    void take(bool finish = true)
    {
        ASSERT_NO_FATAL_FAILURE(record(1.0));
        ASSERT_TRUE(waitUntil([this] { return bool(m_processor.finished); }));
        if (!finish)
            return;
        m_processor.finish();
        ASSERT_TRUE(waitUntil([this] { return m_state == AppState::idle(); }));
        settle();
    }

    CountingMemoryRelease m_memory;
    int m_unloads = 0;
    IdleMemoryRelease m_release;
};

TEST_F(IdleMemoryReleaseTest, ReleasesOnceWhenTheDictationHasBeenIdleForTheDelay)
{
    ASSERT_NO_FATAL_FAILURE(take(false));
    m_clock.advance(10s); // the take's processing waits on the cloud meanwhile
    EXPECT_EQ(m_memory.releases, 0);

    m_processor.finish();
    ASSERT_TRUE(waitUntil([this] { return m_state == AppState::idle(); }));
    settle();
    m_clock.advance(1900ms);
    EXPECT_EQ(m_memory.releases, 0);
    m_clock.advance(100ms);
    EXPECT_EQ(m_memory.releases, 1);
    EXPECT_EQ(m_unloads, 1);
    EXPECT_EQ(logCount("[Memory] released idle heap"), 1);

    m_clock.advance(60s);
    EXPECT_EQ(m_memory.releases, 1);
}

TEST_F(IdleMemoryReleaseTest, NeverReleasesWhileATakeIsRecordedOrProcessed)
{
    // The next take starts within the delay: its recording and processing run undisturbed, and
    // the release waits for the delay after its end.
    ASSERT_NO_FATAL_FAILURE(take());
    m_clock.advance(1s);
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    m_capture.capture(1.0, 0.2f);
    settle();
    m_clock.advance(5s);
    EXPECT_EQ(m_memory.releases, 0);
    m_controller->stopRecording();
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 2; }));
    m_clock.advance(5s);
    EXPECT_EQ(m_memory.releases, 0);

    m_processor.finish();
    ASSERT_TRUE(waitUntil([this] { return m_state == AppState::idle(); }));
    settle();
    m_clock.advance(2s);
    EXPECT_EQ(m_memory.releases, 1);

    // A retry from the history joins the queue without a recording while the delay runs.
    ASSERT_NO_FATAL_FAILURE(take());
    QueuedRecordingSession failed;
    failed.id = QUuid::createUuid();
    failed.audio = std::vector<float>(16000, 0.1f);
    failed.duration = 1.0;
    m_clock.advance(1s);
    m_controller->retryQueuedRecording(failed.retryCopy(QUuid::createUuid()));
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 4; }));
    m_clock.advance(5s);
    EXPECT_EQ(m_memory.releases, 1);
    m_processor.finish();
    ASSERT_TRUE(waitUntil([this] { return m_state == AppState::idle(); }));
    settle();
    m_clock.advance(2s);
    EXPECT_EQ(m_memory.releases, 2);
}

} // namespace
} // namespace talvenor
