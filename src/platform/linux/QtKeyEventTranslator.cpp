#include "platform/linux/QtKeyEventTranslator.h"

#include "platform/linux/X11KeyCodes.h"

#include <QKeyEvent>

namespace talvenor {

std::optional<KeyEvent> QtKeyEventTranslator::translate(const QObject *watched, const QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return std::nullopt;
    // The application sees each key event once per receiver it propagates through; only the
    // window-level delivery is taken, so a key is reported once.
    if (!watched->isWindowType())
        return std::nullopt;
    const auto *keyEvent = static_cast<const QKeyEvent *>(event);
    const bool isPress = event->type() == QEvent::KeyPress;
    if (!isPress && keyEvent->isAutoRepeat())
        return std::nullopt;
    const auto keyCode = x11keycodes::toKeyCode(keyEvent->nativeScanCode());
    if (!keyCode)
        return std::nullopt;
    if (keyEvent->isAutoRepeat()) {
        // A held modifier that the server repeats is still one press; applying it again would
        // toggle Caps Lock and make the same modifier look pressed twice.
        ModifierFlagState probe = m_modifiers;
        if (probe.apply(*keyCode, isPress))
            return std::nullopt;
    }
    KeyEvent translated;
    translated.keyCode = *keyCode;
    if (m_modifiers.apply(*keyCode, isPress))
        translated.type = KeyEventType::FlagsChanged;
    else
        translated.type = isPress ? KeyEventType::KeyDown : KeyEventType::KeyUp;
    translated.flags = m_modifiers.flags();
    return translated;
}

} // namespace talvenor
