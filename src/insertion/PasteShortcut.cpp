/*
 * Chooses the paste keys of the focused program from its window class and the role of its focused
 * element, with Control+V as the answer when neither points to a terminal.
 */
#include "insertion/PasteShortcut.h"

#include <array>

namespace talvenor {

namespace {
// Window classes, lower-cased.
constexpr std::array kControlShiftTerminals{
    "gnome-terminal", "gnome-terminal-server", "org.gnome.terminal", "org.gnome.console", "kgx", "konsole",
    "xfce4-terminal", "tilix", "terminator", "kitty", "alacritty", "org.wezfurlong.wezterm", "foot",
    "lxterminal", "mate-terminal", "qterminal", "terminology", "guake", "tilda", "sakura", "st-256color"};
constexpr std::array kTerminalsWithoutShortcut{"xterm", "uxterm", "urxvt", "rxvt", "rxvt-unicode"};

// Only whole names match, in either case: "Konsole" is found as "konsole", "konsole-dev" is not.
// The lists must therefore stay lower-cased.
template<std::size_t N>
bool isOneOf(const QString &windowClass, const std::array<const char *, N> &classes)
{
    const QString lowered = windowClass.toLower();
    for (const char *name : classes) {
        if (lowered == QLatin1String(name))
            return true;
    }
    return false;
}
} // namespace

std::optional<PasteShortcut> pasteShortcutFor(std::optional<AccessibleRole> focusedRole, const QString &windowClass)
{
    // Asked before the role, since an xterm whose element reports the terminal role would
    // otherwise get Control+Shift+V.
    if (isOneOf(windowClass, kTerminalsWithoutShortcut))
        return std::nullopt;
    if (focusedRole == AccessibleRole::terminal || isOneOf(windowClass, kControlShiftTerminals))
        return PasteShortcut::controlShiftV;
    return PasteShortcut::controlV;
}

QString noPasteShortcutReason(const QString &windowClass)
{
    return QStringLiteral("the terminal %1 has no key that pastes the clipboard").arg(windowClass);
}

} // namespace talvenor
