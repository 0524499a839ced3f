/*
 * Turns a capsule's geometry and the layout of the screens into the rectangle its window takes.
 * lookFrame measures the capsule from the overlay state and the theme record, then qtWindowFrame
 * picks a screen, places the window over it in y-up coordinates and converts the result to Qt's
 * whole pixels. Nothing is kept between calls.
 */
#include "overlay/CapsulePanelPlacement.h"

#include "overlay/OverlayStateProvider.h"

#include <algorithm>
#include <cmath>

namespace talvenor::capsulePanelPlacement {

QRectF windowFrame(const QRectF &visibleFrame, const CapsuleGeometry &geometry)
{
    const ThemeInsets &outsets = geometry.outsets;
    const QSizeF outer = geometry.outerSize();
    // y-up: the rectangle's y is its lower edge.
    const double x = visibleFrame.center().x() - geometry.capsuleWidth / 2 - geometry.badgeRoom - outsets.leading;
    // The bottom outset hangs into the margin: with an outset of 10 the window's lower edge stands
    // 38 above the frame's.
    const double y = visibleFrame.y() + kBottomMargin - outsets.bottom;
    return {x, y, outer.width(), outer.height()};
}

std::optional<QRectF> visibleFrameFor(const ScreenLayout &layout, const std::optional<QRect> &focusedWindow)
{
    if (focusedWindow) {
        // The screen frames are y-up, so the centre is converted before the test. The full frame
        // is tested although the visible one is returned, so a centre outside the visible part
        // still finds its screen.
        const QPointF centre = layout.space.pointFromQt(QRectF(*focusedWindow).center());
        for (const ScreenFrames &screen : layout.screens) {
            if (screen.frame.contains(centre))
                return screen.visibleFrame;
        }
    }
    if (layout.mainScreen)
        return layout.mainScreen->visibleFrame;
    return std::nullopt;
}

std::optional<QRect> qtWindowFrame(const ScreenLayout &layout, const std::optional<QRect> &focusedWindow,
                                   const CapsuleGeometry &geometry)
{
    const std::optional<QRectF> visible = visibleFrameFor(layout, focusedWindow);
    if (!visible)
        return std::nullopt;
    const QRectF qt = layout.space.toQt(windowFrame(*visible, geometry));
    // Whole pixels, rounded so the capsule's lower edge keeps its distance from the bottom.
    const int left = int(std::lround(qt.x()));
    const int top = int(std::lround(qt.y()));
    // The far edges are rounded rather than the size: an x of 10.5 with a width of 100.2 runs from
    // 11 to 111, which is 100 pixels.
    return QRect(left, top, int(std::lround(qt.x() + qt.width())) - left, int(std::lround(qt.y() + qt.height())) - top);
}

std::optional<QRect> lookFrame(const OverlayMode &mode, const OverlayStateProvider &state,
                               const std::optional<ThemeRecord> &record, const ScreenLayout &layout,
                               const std::optional<QRect> &focusedWindow)
{
    const ThemeDefinition &theme = state.theme();
    const CapsuleLayoutSource source{.surface = theme.capsule,
                                     .assets = record ? record->assets : ThemeAssetData{},
                                     .fontAsset = record ? record->fontAsset : std::nullopt};
    return qtWindowFrame(layout, focusedWindow,
                         CapsuleGeometry::compute(mode, theme, state.reservesMicrophoneIndicatorWidth(), source));
}

} // namespace talvenor::capsulePanelPlacement
