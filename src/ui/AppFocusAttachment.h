#pragma once

#include <functional>

namespace talvenor {

// What a view asks of click-outside dismissal: whether it is in a transient state now, whether
// leaving the window or the application also ends that state, and what ends it.
struct AppFocusAttachment {
    bool isActive = false;
    bool cancelsOnDeactivation = false;
    std::function<void()> onBlur = [] {};
};

} // namespace talvenor
