#pragma once

#include "platform/KeyEvent.h"
#include "platform/ModifierFlagState.h"

#include <optional>

class QEvent;
class QObject;

namespace talvenor {

// Turns the key presses and releases that reach the program's own windows into KeyEvents of
// the program's key space. X11 keycodes (Qt's native scan codes under xcb) are translated with
// the keycode table; Qt reports no sided modifier state, so the flags are rebuilt from the
// modifier keys seen. Main thread only.
class QtKeyEventTranslator {
public:
    // The KeyEvent for `event` as delivered to `watched`, or none when it is no key event, was
    // not delivered to a window, has no counterpart in the key space or is a repeat that
    // changes nothing (released repeats, repeated modifier presses).
    std::optional<KeyEvent> translate(const QObject *watched, const QEvent *event);

    // The modifier state after the last translated key.
    std::uint64_t flags() const { return m_modifiers.flags(); }
    void reset() { m_modifiers.reset(); }

private:
    ModifierFlagState m_modifiers;
};

} // namespace talvenor
