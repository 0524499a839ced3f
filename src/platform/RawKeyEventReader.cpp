/*
 * Turns one raw key press or release into a KeyEvent, taking its flags from the modifier state
 * kept across calls.
 */
#include "platform/RawKeyEventReader.h"

#include "platform/SyntheticEventTag.h"

namespace talvenor {

KeyEvent RawKeyEventReader::read(std::uint16_t keyCode, bool isPress, std::uint32_t sourceUserData)
{
    const bool isOwn = sourceUserData == kSyntheticEventTag;
    // Own keys are only classified here; apply() would also change the modifiers held by the user.
    const bool isModifier = isOwn ? ModifierFlagState::isModifierKey(keyCode) : m_userModifiers.apply(keyCode, isPress);
    KeyEvent event;
    event.type = isModifier ? KeyEventType::FlagsChanged : (isPress ? KeyEventType::KeyDown : KeyEventType::KeyUp);
    event.keyCode = keyCode;
    event.flags = m_userModifiers.flags();
    event.sourceUserData = sourceUserData;
    return event;
}

} // namespace talvenor
