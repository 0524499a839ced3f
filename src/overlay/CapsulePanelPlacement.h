#pragma once

#include "overlay/OverlayMode.h"
#include "platform/ScreenLayout.h"
#include "theme/ThemeDefinition.h"
#include "theme/ThemeTokenResolution.h"

#include <QRect>
#include <QRectF>

#include <optional>

namespace talvenor {

// Where the capsule's window stands and how large it is. The rules are written bottom-up (the
// y-up screen space of platform/ScreenSpace.h): the capsule is centred on the visible frame of
// the screen the user works on, its lower edge a fixed distance above that frame's bottom,
// whatever the theme's images and border add around it.
namespace capsulePanelPlacement {

inline constexpr double kBottomMargin = 48;
// Room for the queue badge left of the recording capsule, mirrored on the right.
inline constexpr double kRecordingSideRoom = 40;
inline constexpr double kMinimumRecordingHeight = 34;
inline constexpr double kMinimumHintWidth = 200;
inline constexpr double kMicrophoneIndicatorWidth = 28;

// The capsule's own width in `mode`: hints are at least 200 points wide and never reserve the
// microphone indicator's width; every other mode adds it when reserved.
double capsuleWidth(const OverlayMode &mode, const ThemeDefinition &theme, bool reservesMicrophoneIndicatorWidth);
// The room kept around a capsule `width` wide: per edge, the farther of the theme's unclipped
// capsule images and its enabled border (a negative border width counts as none).
ThemeInsets capsuleOutsets(const ThemeDefinition &theme, const ThemeAssetData &assets, double width);

struct CapsuleGeometry {
    double width = 0;
    double height = 0;
    ThemeInsets outsets;
};

// The window's frame in the y-up space for a capsule of `geometry` in `mode`, over a screen
// whose visible frame (y-up) is `visibleFrame`.
QRectF windowFrame(const QRectF &visibleFrame, const OverlayMode &mode, const CapsuleGeometry &geometry);

// The y-up visible frame of the screen that holds the focused window's centre (`focusedWindow`
// in Qt's coordinates), else of the main screen; none without screens.
std::optional<QRectF> visibleFrameFor(const ScreenLayout &layout, const std::optional<QRect> &focusedWindow);

// The window's frame in Qt's coordinates: the one conversion out of the y-up rules.
std::optional<QRect> qtWindowFrame(const ScreenLayout &layout, const std::optional<QRect> &focusedWindow,
                                   const OverlayMode &mode, const CapsuleGeometry &geometry);

} // namespace capsulePanelPlacement

} // namespace talvenor
