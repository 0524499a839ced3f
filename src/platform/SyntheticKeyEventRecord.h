#pragma once

#include "platform/Clock.h"

#include <QMutex>

#include <bitset>
#include <cstdint>
#include <deque>

namespace talvenor {

// The events the program's own synthesiser has posted and the tap has not yet seen. X11
// events carry no user data, so this record is what lets the tap hand the synthesiser's tag
// back on the events it posted. Entries are matched in order per native key code and
// direction; an entry the tap never sees (no tap running) is dropped after kLifetime.
// A write (a whole text typed) is held however long it takes: while one is in progress
// nothing expires and nothing is pushed out, because the tap, on the same thread as the
// typing, reads the events only when the write pauses or ends. Any thread.
class SyntheticKeyEventRecord {
public:
    static constexpr std::chrono::milliseconds kLifetime{2000};
    // Outside a write; a write keeps all its entries.
    static constexpr std::size_t kCapacity = 512;

    explicit SyntheticKeyEventRecord(Clock &clock);

    // Marks one write in progress for its lifetime; writes may nest.
    class WriteScope {
    public:
        explicit WriteScope(SyntheticKeyEventRecord &record);
        ~WriteScope();
        WriteScope(const WriteScope &) = delete;
        WriteScope &operator=(const WriteScope &) = delete;

    private:
        SyntheticKeyEventRecord &m_record;
    };

    void recordPosted(std::uint32_t nativeKeyCode, bool isPress, std::uint32_t userData);
    // The user data of the oldest matching posted event, which is consumed; 0 when none.
    std::uint32_t takeMatch(std::uint32_t nativeKeyCode, bool isPress);
    std::size_t pendingCount() const;

    // The keys the user holds, as the taps saw them with the program's own events left out: a
    // modifier the synthesiser lifts for its typing is pressed again only while the user still
    // holds it. Unknown (no tap running) reads as not held, so nothing is ever left pressed.
    void noteUserKey(std::uint32_t nativeKeyCode, bool isPress);
    bool isHeldByUser(std::uint32_t nativeKeyCode) const;

private:
    struct Entry {
        std::uint32_t nativeKeyCode;
        bool isPress;
        std::uint32_t userData;
        MonotonicTime postedAt;
    };
    void dropExpired(MonotonicTime now);

    Clock &m_clock;
    mutable QMutex m_mutex; // guards m_entries, m_writesInProgress, m_lastWriteEnd, m_userHeldKeys
    std::deque<Entry> m_entries;
    std::bitset<256> m_userHeldKeys;
    int m_writesInProgress = 0;
    MonotonicTime m_lastWriteEnd{};
};

} // namespace talvenor
