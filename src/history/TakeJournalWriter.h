#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace talvenor {

class TakeJournal;

// Keeps a take's journal while it is captured, for a capture that has no worker of its own (a
// take sent whole at its stop). The capture thread only copies each block into a buffer under a
// lock nobody holds for long: no disk, no wake-up, no allocation once the buffer has grown to a
// step's audio. A thread of the writer's own begins the journal, then every `step` appends what
// came, so a program that ends mid-take leaves all but the last moment of it to the next start,
// in bounded writes. Audio that piles up beyond `backlog` unwritten (a disk that stops answering)
// is not kept in the journal any more: the take goes on in memory, as a take without one.
//
// Made and ended on one thread (the main thread); append() from the capture thread.
class TakeJournalWriter {
public:
    static constexpr std::chrono::milliseconds kStep{250};
    static constexpr std::size_t kBacklogSamples = 16000 * 30;

    explicit TakeJournalWriter(std::shared_ptr<TakeJournal> journal, QString threadName = {},
                               std::chrono::milliseconds step = kStep);
    // finish().
    ~TakeJournalWriter();
    TakeJournalWriter(const TakeJournalWriter &) = delete;
    TakeJournalWriter &operator=(const TakeJournalWriter &) = delete;

    // The capture thread, in capture order, until end().
    void append(std::span<const float> block);
    // The capture ended: what came is written and the journal ended on the writer's thread,
    // without waiting for it here. Later appends are dropped.
    void end();
    // end(), then waits until the journal is ended: nothing of it is written once this returns.
    void finish();
    // Whether the journal is ended, so the writer can go without waiting. Any thread.
    bool hasEnded() const { return m_hasEnded; }

private:
    void run(std::stop_token stop);

    const std::shared_ptr<TakeJournal> m_journal;
    const QString m_threadName;
    const std::chrono::milliseconds m_step;
    std::mutex m_mutex;
    std::condition_variable_any m_ended;
    std::vector<float> m_incoming; // guarded by m_mutex
    bool m_isEnded = false;        // guarded by m_mutex
    bool m_isOverrun = false;      // guarded by m_mutex
    std::atomic<bool> m_hasEnded = false;
    std::jthread m_thread; // last: joined before the fields it uses go away
};

} // namespace talvenor
