#pragma once

#include "theme/ThemeTokens.h"

#include <QHash>
#include <QString>

#include <optional>

namespace talvenor {

// The last overlay of each colour reference of the edited theme, so switching a reference's
// overlay off and on again brings that reference's own overlay back, even after other
// references were edited or another object was selected. Keyed by the reference's place in the
// definition ("capsule.content"). Lives as long as the editor view; the view empties it on reset
// and when another document is loaded. Never stored in a theme.
class ThemeOverlayMemory {
public:
    // What switching on gives a reference with nothing remembered: white at 12 %.
    static constexpr ThemeColorOverlay kDefaultOverlay{.role = ThemeColorRole::white, .opacity = 0.12};

    std::optional<ThemeColorReference> remembered(const QString &keyPath) const;
    void clear() { m_references.clear(); }

    // The reference at `keyPath` with its overlay switched. Off: the whole current reference is
    // remembered and the result keeps role and opacity without an overlay. On: the result keeps
    // role and opacity and takes the remembered reference's overlay, else kDefaultOverlay; the
    // remembered entry stays.
    ThemeColorReference switched(const QString &keyPath, const ThemeColorReference &current, bool isOverlayOn);

private:
    QHash<QString, ThemeColorReference> m_references;
};

} // namespace talvenor
