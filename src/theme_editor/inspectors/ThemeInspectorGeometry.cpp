/*
 * Carries a change of capsule size or insets through the theme definition and bounds the scale of
 * an image layer. For the capsule, the size is settled first, then the insets, then the corner
 * radius and the waveform's bars, each from values already settled. Nothing is kept between calls.
 */
#include "theme_editor/inspectors/ThemeInspectorGeometry.h"

#include <algorithm>
#include <cmath>

namespace talvenor {

namespace {

// Snapped, then within the bounds; `fallback` for a value that is not finite.
double sizeWithin(double x, double lower, double upper)
{
    // Only finite values are snapped, so infinity ends at the lower bound too, not at the upper
    // one.
    const double snapped = std::isfinite(x) ? themeInspectorGeometry::halfPoint(x) : lower;
    return std::clamp(snapped, lower, upper);
}

// The pair shrunk in proportion to fit the room; untouched when it already fits or is empty.
std::pair<double, double> fitted(double first, double second, double room)
{
    const double sum = first + second;
    if (!(sum > room && sum > 0))
        return {first, second};
    // Only the first value is scaled and snapped; the second takes what remains, so both together
    // fill the room. For example, 10 and 20 in a room of 16 give 5.33, snapped to 5.5, and 10.5.
    double share = first * room / sum;
    share = std::isfinite(share) ? themeInspectorGeometry::halfPoint(share) : 0;
    const double newFirst = std::min(share > 0 ? share : 0.0, room);
    return {newFirst, std::max(room - newFirst, 0.0)};
}

} // namespace

double themeInspectorGeometry::halfPoint(double x)
{
    return std::round(x * 2) / 2;
}

themeInspectorGeometry::InsetRoom themeInspectorGeometry::insetRoom(const ThemeDefinition &definition, bool isCapsule)
{
    if (!isCapsule)
        return {kResultPanelVerticalRoom, kResultPanelHorizontalRoom};
    return {std::max(definition.capsuleSize.height - 12, 0.0), std::max(definition.capsuleSize.width - 36, 0.0)};
}

ThemeInsets themeInspectorGeometry::insetUpperBounds(const ThemeInsets &insets, InsetRoom room)
{
    const auto bound = [](double value) { return std::clamp(value, 0.0, kMaximumInset); };
    return {.top = bound(room.vertical - insets.bottom),
            .leading = bound(room.horizontal - insets.trailing),
            .bottom = bound(room.vertical - insets.top),
            .trailing = bound(room.horizontal - insets.leading)};
}

double themeInspectorGeometry::cornerRadiusLimit(const ThemeDefinition &definition, bool isCapsule)
{
    return isCapsule ? std::max(definition.capsuleSize.height / 2, 0.0) : kMaximumResultPanelRadius;
}

ThemeDefinition themeInspectorGeometry::applyCapsuleGeometry(ThemeDefinition definition, std::optional<double> width,
                                                             std::optional<double> height)
{
    ThemeCapsuleSizeTokens &size = definition.capsuleSize;
    if (width)
        size.width = sizeWithin(*width, kMinimumCapsuleWidth, kMaximumCapsuleWidth);
    if (height)
        size.height = sizeWithin(*height, kMinimumCapsuleHeight, kMaximumCapsuleHeight);

    // The room must be read after the size is set. At height 28 it is 16, so vertical insets of 12
    // and 12 become 8 and 8, the radius is at most 14 and the bars at most 28 - 8 - 8 = 12.
    const InsetRoom room = insetRoom(definition, true);
    ThemeInsets &insets = definition.capsule.contentInsets;
    std::tie(insets.leading, insets.trailing) = fitted(insets.leading, insets.trailing, room.horizontal);
    std::tie(insets.top, insets.bottom) = fitted(insets.top, insets.bottom, room.vertical);

    definition.capsule.cornerRadius = std::min(definition.capsule.cornerRadius, size.height / 2);
    double &barHeight = definition.waveform.maximumBarHeight;
    barHeight = std::min({barHeight, kMaximumBarHeight, size.height - insets.top - insets.bottom});
    return definition;
}

double themeInspectorGeometry::imageScaleUpperBound(std::optional<QSizeF> pixelSize)
{
    if (!pixelSize)
        return 4;
    const double longest = std::max(pixelSize->width(), pixelSize->height());
    if (!(longest > 0))
        return 0.1;
    // A longer side of 4000 gives 0.512; one of 300 gives 6.83, cut to 4.
    const double bound = std::min(2048 / longest, 4.0);
    return bound < 0.1 ? 0.1 : bound;
}

double themeInspectorGeometry::clampedImageScale(double scale, double upperBound)
{
    if (!std::isfinite(scale))
        scale = 1;
    const double hundredths = std::round(scale * 100) / 100;
    // Clamping follows rounding, so the bound wins over the grid: 0.6 under a bound of 0.512 gives
    // 0.512. The inner maximum keeps the limits in the order std::clamp requires.
    return std::clamp(hundredths, 0.1, std::max(upperBound, 0.1));
}

} // namespace talvenor
