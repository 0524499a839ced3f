#pragma once

#include "platform/ScreenLayout.h"

namespace talvenor::testing {

// A 1440 x 900 main screen with a 25-point bar at the top: visible y-up 0…875.
inline ScreenLayout screenWithTopBar()
{
    ScreenLayout layout;
    layout.space = ScreenSpace(900);
    const ScreenFrames main{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)};
    layout.screens = {main};
    layout.mainScreen = main;
    return layout;
}

} // namespace talvenor::testing
