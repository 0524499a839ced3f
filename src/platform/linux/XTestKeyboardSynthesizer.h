#pragma once

#include "platform/KeyboardSynthesizer.h"

#include <memory>

namespace talvenor {

class SyntheticKeyEventRecord;

// Posts keys through XTest on its own X connection. Each event is entered in the record
// before it is sent, so the tap can never see it first. Text is typed through keys of the
// current keymap where it has the character, else through spare keycodes that are bound to
// the character's keysym for the time being. A text with more such characters than there
// are spare keycodes suspends between rebindings (until the window taking the keys has
// handled those typed so far) instead of sleeping, and stops there when the user has pressed a
// modifier meanwhile. A text typed into one window holds the server (a grab of a millisecond or
// so, never across a suspension) from the look at the keyboard focus to the delivery of its keys.
// One text at a time.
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
