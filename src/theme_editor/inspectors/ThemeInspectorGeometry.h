#pragma once

#include "theme/ThemeDefinition.h"

#include <QSizeF>

#include <optional>

namespace talvenor {

// The geometry rules of the surface and image inspectors: the capsule's size, the content insets
// and corner radius kept consistent with it and with the waveform, and the scale an image layer
// may take. Pure.
namespace themeInspectorGeometry {

inline constexpr double kMinimumCapsuleWidth = 80;
inline constexpr double kMaximumCapsuleWidth = 240;
inline constexpr double kMinimumCapsuleHeight = 28;
inline constexpr double kMaximumCapsuleHeight = 72;
inline constexpr double kMaximumInset = 160;
inline constexpr double kResultPanelVerticalRoom = 200;
inline constexpr double kResultPanelHorizontalRoom = 320;
inline constexpr double kMaximumResultPanelRadius = 64;
inline constexpr double kMaximumBarHeight = 32;

// x to the nearest multiple of 0.5, halves away from zero.
double halfPoint(double x);

// The room the insets of a surface share: vertical (top + bottom) and horizontal (leading +
// trailing).
struct InsetRoom {
    double vertical = 0;
    double horizontal = 0;
};
InsetRoom insetRoom(const ThemeDefinition &definition, bool isCapsule);

// Each inset's upper end: its axis's room less the opposite inset, within 0…160.
ThemeInsets insetUpperBounds(const ThemeInsets &insets, InsetRoom room);

// Half the capsule's height for the capsule, 64 for the result panel; never below 0.
double cornerRadiusLimit(const ThemeDefinition &definition, bool isCapsule);

// The capsule with a new width or height (or neither, after an inset changed): the size snapped
// to half points and clamped, the insets shrunk in proportion to fit the room, the corner
// radius capped at half the height and the waveform's tallest bar at the room between the
// insets. One definition in, one out: the caller stores it as one change.
ThemeDefinition applyCapsuleGeometry(ThemeDefinition definition, std::optional<double> width,
                                     std::optional<double> height);

// The largest scale offered for an image of this pixel size: 2048 over its longer side within
// 0.1…4; 4 when the size is unknown.
double imageScaleUpperBound(std::optional<QSizeF> pixelSize);
// A scale as the scale field stores it: to the nearest 0.01, within 0.1…max(bound, 0.1); 1 for
// a value that is not finite.
double clampedImageScale(double scale, double upperBound);

} // namespace themeInspectorGeometry

} // namespace talvenor
