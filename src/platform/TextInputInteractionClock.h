#pragma once

#include <QMutex>

#include <cstdint>

namespace talvenor {

// Counts the user's own keyboard and mouse activity. Text insertion compares readings taken
// before and after its work to notice that the user typed or clicked meanwhile; the hotkey
// listener adds one for every counted user event. The composition root holds the one clock and
// hands it on; it outlives everything that reads it. Any thread.
class TextInputInteractionClock {
public:
    void recordUserActivity();
    std::int64_t value() const;

private:
    mutable QMutex m_lock; // guards m_value
    std::int64_t m_value = 0;
};

} // namespace talvenor
