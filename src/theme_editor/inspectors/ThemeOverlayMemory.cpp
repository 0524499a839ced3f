/*
 * Keeps whole colour references by key path, so that an overlay switched off can return when it is
 * switched on again.
 */
#include "theme_editor/inspectors/ThemeOverlayMemory.h"

namespace talvenor {

std::optional<ThemeColorReference> ThemeOverlayMemory::remembered(const QString &keyPath) const
{
    const auto found = m_references.constFind(keyPath);
    if (found == m_references.cend())
        return std::nullopt;
    return *found;
}

ThemeColorReference ThemeOverlayMemory::switched(const QString &keyPath, const ThemeColorReference &current,
                                                 bool isOverlayOn)
{
    ThemeColorReference result{.role = current.role, .opacity = current.opacity, .overlay = std::nullopt};
    if (!isOverlayOn) {
        m_references.insert(keyPath, current);
        return result;
    }
    const std::optional<ThemeColorReference> earlier = remembered(keyPath);
    // An entry can exist without an overlay, if off was requested for a reference that had none;
    // the default then applies.
    result.overlay = earlier && earlier->overlay ? *earlier->overlay : kDefaultOverlay;
    return result;
}

} // namespace talvenor
