/*
 * Decides after each key event whether the hotkey drawn as pressed is still held.
 */
#include "hotkey/HotkeyKeycapPressState.h"

#include "platform/KeyEvent.h"

namespace talvenor {

void HotkeyKeycapPressState::applyKeyEvent(std::uint16_t keyCode, bool isKeyUp, std::uint64_t flags)
{
    if (!heldConfig)
        return;
    const HotkeyConfig &config = *heldConfig;
    bool stillHeld = false;
    if (config.isFnKey) {
        stillHeld = (flags & keyflags::kFunction) != 0;
    } else if (config.isModifierOnly) {
        // The device bit tells the sides apart, so the other Option key does not keep the look.
        stillHeld = (flags & HotkeyConfig::modifierDeviceBit(config.keyCode)) != 0;
    } else if (isKeyUp && keyCode == config.keyCode) {
        stillHeld = false;
    } else {
        // The match is exact: an added modifier ends it too.
        stillHeld = (flags & keyflags::kClassMask) == HotkeyConfig::effectiveModifierFlags(config);
    }
    if (!stillHeld)
        heldConfig.reset();
}

} // namespace talvenor
