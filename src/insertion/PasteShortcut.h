#pragma once

#include "platform/AccessibleElement.h"

#include <QString>

#include <optional>

namespace talvenor {

// The keys that paste the clipboard in the focused program.
enum class PasteShortcut {
    controlV,      // X11 toolkits
    controlShiftV, // terminals, where Control+V is a literal ^V
};

// The paste shortcut of a program from its focused element's role and its window class; none
// for the terminals that paste the clipboard with no key at all (xterm and its kin).
std::optional<PasteShortcut> pasteShortcutFor(std::optional<AccessibleRole> focusedRole, const QString &windowClass);

// Words for the log line of a program that cannot be pasted into.
QString noPasteShortcutReason(const QString &windowClass);

} // namespace talvenor
