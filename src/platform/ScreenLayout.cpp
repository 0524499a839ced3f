/*
 * Takes a snapshot of Qt's screens, flipping each one about the primary screen's bottom edge.
 */
#include "platform/ScreenLayout.h"

#include <QGuiApplication>
#include <QScreen>

namespace talvenor {

ScreenLayout ScreenLayout::current()
{
    ScreenLayout layout;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return layout;
    // Must be set before the loop, whose fromQt() calls measure from this edge; a 1080-high
    // primary at y 0 gives 1080.
    layout.space = ScreenSpace::forPrimaryScreen(primary->geometry());
    for (QScreen *screen : QGuiApplication::screens()) {
        const ScreenFrames frames{layout.space.fromQt(screen->geometry()),
                                  layout.space.fromQt(screen->availableGeometry())};
        layout.screens.append(frames);
        if (screen == primary)
            layout.mainScreen = frames;
    }
    return layout;
}

} // namespace talvenor
