#pragma once

#include "platform/KeyboardLayout.h"

#include <memory>

namespace talvenor {

// Key characters from xkbcommon: the level-0 keysym of the key in the active layout group.
class XkbKeyboardLayout final : public KeyboardLayout {
public:
    // The X server's keyboard, re-read at each lookup so layout and group changes are followed.
    static std::unique_ptr<XkbKeyboardLayout> createForDisplay();
    // A fixed layout compiled from its names (rules "evdev", model "pc105"), group 0.
    static std::unique_ptr<XkbKeyboardLayout> createFromNames(const QString &layout, const QString &variant = {});
    ~XkbKeyboardLayout() override;

    QString keyCharacter(std::uint16_t keyCode) const override;
    bool hasFnKey() const override;

    struct Private;

private:
    explicit XkbKeyboardLayout(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace talvenor
