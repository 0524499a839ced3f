#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>

namespace talvenor {

// Posts keyboard events as if typed by the user. Every event carries `userData`, which the
// program's own tap reports back on it (KeyEvent::sourceUserData), so the program can tell
// its own typing from the user's.
class KeyboardSynthesizer {
public:
    virtual ~KeyboardSynthesizer() = default;

    // A press or release of one key of the program's key space; false when the key has no
    // native counterpart or the event could not be sent.
    virtual bool postKey(std::uint16_t keyCode, bool isPress, std::uint32_t userData) = 0;

    // The modifier keys held down right now, as key event flags (device and class bits; Caps
    // Lock's lock is no held key). The window system applies them to every key posted, so a key
    // posted meanwhile arrives combined with them. Outside the program's own shortcuts they are
    // the user's.
    virtual std::uint64_t heldModifierFlags() = 0;

    // Whether postText lifts the modifier keys held meanwhile for its own keys (and presses
    // again those the user still holds), so that its keys never arrive combined with them.
    virtual bool liftsHeldModifiers() const { return false; }

    // Types the text into whatever has the keyboard focus, character by character, whatever
    // the keyboard layout holds. Completes when every key has reached the display; it may
    // suspend meanwhile (the keymap needs time between changes), never blocking the thread.
    // False when not every character was sent, or while another text is still being typed.
    virtual QCoro::Task<bool> postText(QString text, std::uint32_t userData)
    {
        Q_UNUSED(text);
        Q_UNUSED(userData);
        co_return false;
    }
};

} // namespace talvenor
