/*
 * Passes audio from the capturing thread to a worker thread that makes all the journal calls.
 * append() fills m_incoming under m_mutex; run() swaps that buffer out and unlocks before it
 * writes, so a slow disk does not hold up append(). end() sets a flag and wakes the worker, which
 * writes the rest, unless an overrun dropped it, and ends the journal; finish() also joins.
 */
#include "history/TakeJournalWriter.h"

#include "history/HistoryLogging.h"
#include "history/TakeJournal.h"
#include "platform/CurrentThreadName.h"

namespace talvenor {

namespace {

// Room for two steps of audio from the start, so the capture thread does not grow the buffer.
std::size_t roomFor(std::chrono::milliseconds step)
{
    // The default step of 250 ms gives 2 * 16000 * 250 / 1000 = 8000 samples.
    return std::size_t(2 * 16000 * step.count() / 1000);
}

} // namespace

TakeJournalWriter::TakeJournalWriter(std::shared_ptr<TakeJournal> journal, QString threadName,
                                     std::chrono::milliseconds step)
    : m_journal(std::move(journal))
    , m_threadName(std::move(threadName))
    , m_step(step)
{
    m_incoming.reserve(roomFor(m_step));
    // Started after the reserve above, which would otherwise race with the swap in run().
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

TakeJournalWriter::~TakeJournalWriter()
{
    finish();
}

void TakeJournalWriter::append(std::span<const float> block)
{
    std::lock_guard lock(m_mutex);
    if (m_isEnded || m_isOverrun)
        return;
    // An overrun is final: taking later blocks would leave a gap in the journal.
    if (m_incoming.size() + block.size() > kBacklogSamples) {
        m_isOverrun = true;
        m_incoming.clear();
        return;
    }
    m_incoming.insert(m_incoming.end(), block.begin(), block.end());
}

void TakeJournalWriter::end()
{
    {
        std::lock_guard lock(m_mutex);
        m_isEnded = true;
    }
    m_ended.notify_all();
}

void TakeJournalWriter::finish()
{
    end();
    if (m_thread.joinable())
        m_thread.join();
}

void TakeJournalWriter::run(std::stop_token stop)
{
    if (!m_threadName.isEmpty())
        setCurrentThreadName(m_threadName);
    m_journal->begin();
    std::vector<float> writing;
    writing.reserve(roomFor(m_step));
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_ended.wait_for(lock, stop, m_step, [this] { return m_isEnded; });
        // The emptied buffer goes back with its room, so the capture thread has room at once.
        writing.swap(m_incoming);
        // Read under the same lock as the swap: once m_isEnded is set, append() adds nothing that
        // this pass could miss.
        const bool isEnded = m_isEnded || stop.stop_requested();
        const bool isOverrun = m_isOverrun;
        lock.unlock();
        if (isOverrun) {
            qCWarning(lcHistory).noquote()
                << "[HistoryStore] Stopped keeping the recording while it is captured: the disk does not keep up";
            m_journal->end();
            m_hasEnded = true;
            return;
        }
        if (!writing.empty())
            m_journal->append(writing);
        writing.clear();
        if (isEnded) {
            m_journal->end();
            m_hasEnded = true;
            return;
        }
        lock.lock();
    }
}

} // namespace talvenor
