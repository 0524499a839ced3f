#pragma once

#include "platform/KeyCombinationGrab.h"

#include <memory>

namespace talvenor {

// A passive grab of one key with exactly its modifiers (and with Caps Lock's and Num Lock's
// locks on or off, which the user does not think of as part of it) on the root window, on an X
// connection of its own. A grab that comes into force by a press is let go of at once, so that
// the keyboard is never held for the program while the user keeps the hotkey down (keys typed
// meanwhile still reach the focused program); each further press, autorepeat included, comes
// to this connection again and goes nowhere else. The XInput2 tap sees them all.
class X11KeyCombinationGrab final : public KeyCombinationGrab {
public:
    // Null when there is no display, the key has no X11 counterpart, or another program holds
    // the combination already.
    static std::unique_ptr<X11KeyCombinationGrab> create(std::uint16_t keyCode, std::uint64_t classFlags);
    ~X11KeyCombinationGrab() override;

    struct Private;

private:
    explicit X11KeyCombinationGrab(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace talvenor
