#pragma once

#include "platform/linux/XkbKeyStrokes.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace talvenor {

// The keyboard layout in force on the X server, followed through the server's own reports on
// one connection: the keymap (read again only when another client changed it, not when the keys
// it had without symbols were bound for a while) and the groups and latched and locked modifiers
// (taken from each report, without asking). Whoever reads the connection's events hands them in;
// after a round trip every change the server made before it has been reported, so the keys of
// the layout found then are those the server applies until it serves another client. Where the
// server does not report changes, the layout is read again at every look. Main thread only.
class XkbLayoutTracker {
public:
    // Asks the server to report keymap and state changes to `connection` (not owned) and reads
    // the layout; none when it cannot be read.
    static std::unique_ptr<XkbLayoutTracker> create(xcb_connection_t *connection, std::int32_t deviceId,
                                                    std::uint8_t xkbEventBase);
    ~XkbLayoutTracker();

    // Takes in an event read from the connection; true when it was a report of the keyboard.
    bool takeEvent(const xcb_generic_event_t &event);
    // Reads the keymap again when it may have changed (a change counts only when it did); false
    // when it cannot be read.
    bool isCurrent();
    // The layout's key for the character in the state last reported; none when the layout in
    // force cannot type it.
    std::optional<LayoutKeyStroke> strokeFor(char32_t character);

    // How many changes of the keymap, the groups or the locked modifiers were taken in so far.
    std::uint64_t changeCount() const;
    // The sequence number of this connection's last request the server had handled when it made
    // the change counted `count` (a key sent in a later request met the changed layout); none
    // when that change is too long ago to be kept, or not taken in yet.
    std::optional<std::uint32_t> changeSequence(std::uint64_t count) const;
    // The key codes that held no symbol in the keymap first read: free for whoever types to bind
    // for a while. Their later bindings are no change of the layout.
    const std::vector<std::uint8_t> &unboundKeyCodes() const;

    struct Private;

private:
    explicit XkbLayoutTracker(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace talvenor
