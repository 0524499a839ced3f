#pragma once

#include "platform/KeyboardSynthesizer.h"

#include <memory>

namespace talvenor {

class SyntheticKeyEventRecord;

// Posts keys through XTest on its own X connection. Each event is entered in the record
// before it is sent, so the tap can never see it first. Text is typed through the keys of the
// layout in force (XkbLayoutTracker: every group and level of the keymap, the group the server
// has now) where it has the character, else through spare keycodes that are bound to the
// character's keysym for the time being. Keys go in runs, each while the server is held (a grab
// of a millisecond or so): the layout, and for a text typed into one window the keyboard focus,
// are looked at when the hold begins, so no other client can change them before the run's keys
// have been taken in, and a layout changed between runs is followed from the next character on.
// A text with more characters the layout lacks than there are spare keycodes suspends between
// rebindings (until the window taking the keys has handled those typed so far) instead of
// sleeping, and stops there when the user has pressed a modifier meanwhile. A run under which the
// user's own keyboard switched the layout counts only up to the key the switch came before. One
// text at a time.
// Main thread only.
class XTestKeyboardSynthesizer final : public KeyboardSynthesizer {
public:
    static std::unique_ptr<XTestKeyboardSynthesizer> create(SyntheticKeyEventRecord &record);
    ~XTestKeyboardSynthesizer() override;

    bool postKey(std::uint16_t keyCode, bool isPress, std::uint32_t userData) override;
    std::uint64_t heldModifierFlags() override;
    bool liftsHeldModifiers() const override { return true; }
    QCoro::Task<bool> postText(QString text, std::uint32_t userData) override;
    std::optional<KeyboardFocus> keyboardFocus() override;
    QCoro::Task<TypedText> postTextInto(QString text, std::uint32_t userData, std::uint32_t window) override;

    struct Private;

private:
    explicit XTestKeyboardSynthesizer(std::shared_ptr<Private> d);
    // Shared with a text being typed, which may outlive this object by one suspension.
    std::shared_ptr<Private> d;
};

} // namespace talvenor
