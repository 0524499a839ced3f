#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

namespace talvenor {

// Where the window system holds the keyboard focus: the window keys go to now and the process
// that owns its top-level window. The server moves it a moment before the window manager
// announces the new active window.
struct KeyboardFocus {
    std::uint32_t window = 0;
    qint64 processId = 0;
    bool operator==(const KeyboardFocus &) const = default;
};

// How far a text typed into one window got.
struct TypedText {
    enum class Outcome { complete, focusElsewhere, failed };
    Outcome outcome = Outcome::failed;
    // The leading UTF-16 units of the text whose keys reached the window.
    qsizetype typedLength = 0;
};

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

    // The keyboard focus as the server holds it now; none when this keyboard cannot tell (the
    // focus then follows the pointer, or there is no window system to ask).
    virtual std::optional<KeyboardFocus> keyboardFocus() { return std::nullopt; }

    // Types the text as postText does, but only into `window`: each run of keys is sent only
    // while the keyboard focus is on that window, looked at where no focus change can come in
    // between, and has reached it before the next look. It stops at the first look that finds
    // the focus elsewhere.
    virtual QCoro::Task<TypedText> postTextInto(QString text, std::uint32_t userData, std::uint32_t window)
    {
        Q_UNUSED(text);
        Q_UNUSED(userData);
        Q_UNUSED(window);
        co_return TypedText{};
    }
};

} // namespace talvenor
