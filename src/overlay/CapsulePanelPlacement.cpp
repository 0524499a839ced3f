#include "overlay/CapsulePanelPlacement.h"

#include <algorithm>
#include <cmath>

namespace talvenor::capsulePanelPlacement {

double capsuleWidth(const OverlayMode &mode, const ThemeDefinition &theme, bool reservesMicrophoneIndicatorWidth)
{
    if (mode.is<OverlayMode::LoadingHint>())
        return std::max(kMinimumHintWidth, theme.capsuleSize.width);
    return theme.capsuleSize.width + (reservesMicrophoneIndicatorWidth ? kMicrophoneIndicatorWidth : 0);
}

ThemeInsets capsuleOutsets(const ThemeDefinition &theme, const ThemeAssetData &assets, double width)
{
    const ThemeSurfaceStyle &surface = theme.capsule;
    const ThemeInsets overflow =
        themeSurfaceStyle::imageOverflowInsets(surface, assets, QSizeF(width, theme.capsuleSize.height));
    const double border = surface.borderEnabled ? std::max(0.0, surface.borderWidth) : 0.0;
    const auto edge = [border](double reach) { return std::max({0.0, reach, border}); };
    return ThemeInsets{.top = edge(overflow.top),
                       .leading = edge(overflow.leading),
                       .bottom = edge(overflow.bottom),
                       .trailing = edge(overflow.trailing)};
}

QRectF windowFrame(const QRectF &visibleFrame, const OverlayMode &mode, const CapsuleGeometry &geometry)
{
    const bool isRecording = mode.is<OverlayMode::Recording>();
    const double extra = isRecording ? 2 * kRecordingSideRoom : 0;
    const double minimumHeight = isRecording ? kMinimumRecordingHeight : 0;
    const ThemeInsets &outsets = geometry.outsets;
    // y-up: the rectangle's y is its lower edge.
    const double x = visibleFrame.center().x() - geometry.width / 2 - extra / 2 - outsets.leading;
    const double y = visibleFrame.y() + kBottomMargin - outsets.bottom;
    const double width = geometry.width + extra + outsets.leading + outsets.trailing;
    const double height = std::max(outsets.top + geometry.height + outsets.bottom, minimumHeight);
    return {x, y, width, height};
}

std::optional<QRectF> visibleFrameFor(const ScreenLayout &layout, const std::optional<QRect> &focusedWindow)
{
    if (focusedWindow) {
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
                                   const OverlayMode &mode, const CapsuleGeometry &geometry)
{
    const std::optional<QRectF> visible = visibleFrameFor(layout, focusedWindow);
    if (!visible)
        return std::nullopt;
    const QRectF qt = layout.space.toQt(windowFrame(*visible, mode, geometry));
    // Whole pixels, rounded so the capsule's lower edge keeps its distance from the bottom.
    const int left = int(std::lround(qt.x()));
    const int top = int(std::lround(qt.y()));
    return QRect(left, top, int(std::lround(qt.x() + qt.width())) - left, int(std::lround(qt.y() + qt.height())) - top);
}

} // namespace talvenor::capsulePanelPlacement
