#pragma once

#include "platform/ScreenSpace.h"

#include <QList>
#include <QRectF>

#include <optional>

namespace talvenor {

// One screen in the y-up space: its whole frame and the part not taken by panels and docks.
struct ScreenFrames {
    QRectF frame;
    QRectF visibleFrame;
    bool operator==(const ScreenFrames &) const = default;
};

// A snapshot of the screens, in the system's order, measured in the y-up space. The main screen
// is the primary one. Tests build their own layouts; the panels read the live one.
struct ScreenLayout {
    ScreenSpace space;
    QList<ScreenFrames> screens;
    std::optional<ScreenFrames> mainScreen;

    // The screens Qt reports now; empty when there is none.
    static ScreenLayout current();
};

} // namespace talvenor
