#pragma once

#include <cstdint>

namespace talvenor {

// Keeps one key combination from reaching the focused program for as long as it lives: the
// program's own key taps still see its presses, autorepeat included, but no other program gets
// them. Other combinations of the same key, and the key alone, are left alone. Main thread only.
class KeyCombinationGrab {
public:
    virtual ~KeyCombinationGrab() = default;
};

} // namespace talvenor
