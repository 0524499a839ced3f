#pragma once

#include <QString>

namespace talvenor {

// How a write reaches its target, or why it must not happen.
enum class TextDeliveryRoute {
    keyboardExactFocus,          // the focused element is the target element
    keyboardContinuation,        // the focus cannot be observed but did not move, and the field still
                                 // shows what the last verified write left
    axBackground,                // the target application is not in front, or no longer runs
    blockedExplicitFocusChange,  // the focus is demonstrably somewhere else
    blockedFocusUnavailable,     // no target element, or the focus cannot be established
    blockedContentOrRangeChange, // the focus cannot be observed and the field changed
};

// The word logged after "route=".
QString textDeliveryRouteLogWord(TextDeliveryRoute route);

inline bool isBlocked(TextDeliveryRoute route)
{
    return route == TextDeliveryRoute::blockedExplicitFocusChange || route == TextDeliveryRoute::blockedFocusUnavailable
        || route == TextDeliveryRoute::blockedContentOrRangeChange;
}

} // namespace talvenor
