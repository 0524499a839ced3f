#pragma once

#include <QMutex>

#include <cstdint>

namespace talvenor {

// Counts the user's own keyboard and mouse activity. Text insertion compares readings taken
// before and after its work to notice that the user typed or clicked meanwhile; the hotkey
// listener adds one for every counted user event. Any thread.
class TextInputInteractionClock {
public:
    // The process-wide clock, created on first use; the composition root hands it on.
    static TextInputInteractionClock &shared();

    void recordUserActivity();
    std::int64_t value() const;

private:
    mutable QMutex m_lock; // guards m_value
    std::int64_t m_value = 0;
};

} // namespace talvenor
