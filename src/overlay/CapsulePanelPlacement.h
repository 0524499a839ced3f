#pragma once

#include "overlay/CapsuleLayout.h"
#include "overlay/OverlayMode.h"
#include "platform/ScreenLayout.h"
#include "theme/ThemeRecord.h"

#include <QRect>
#include <QRectF>

#include <optional>

namespace talvenor {

class OverlayStateProvider;

// Where the capsule's window stands. The rule is written bottom-up (the y-up screen space of
// platform/ScreenSpace.h): the capsule is centred on the visible frame of the screen the user
// works on, its lower edge a fixed distance above that frame's bottom, whatever the theme's
// images, border and the recording's badge room add around it (CapsuleGeometry).
namespace capsulePanelPlacement {

inline constexpr double kBottomMargin = 48;

// The window's frame in the y-up space over a screen whose visible frame (y-up) is `visibleFrame`.
QRectF windowFrame(const QRectF &visibleFrame, const CapsuleGeometry &geometry);

// The y-up visible frame of the screen that holds the focused window's centre (`focusedWindow`
// in Qt's coordinates), else of the main screen; none without screens.
std::optional<QRectF> visibleFrameFor(const ScreenLayout &layout, const std::optional<QRect> &focusedWindow);

// The window's frame in Qt's coordinates: the one conversion out of the y-up rule.
std::optional<QRect> qtWindowFrame(const ScreenLayout &layout, const std::optional<QRect> &focusedWindow,
                                   const CapsuleGeometry &geometry);

// Where `mode`'s look alone stands (Qt coordinates) for the capsule `state` holds, drawn with the
// images and embedded font of its theme's `record` (none: without): the frame the panel's window
// is built around and the capsule is drawn in. None without screens.
std::optional<QRect> lookFrame(const OverlayMode &mode, const OverlayStateProvider &state,
                               const std::optional<ThemeRecord> &record, const ScreenLayout &layout,
                               const std::optional<QRect> &focusedWindow);

} // namespace capsulePanelPlacement

} // namespace talvenor
