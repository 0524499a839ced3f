#include "overlay/CapsuleLayout.h"

#include <algorithm>

namespace talvenor {

double CapsuleGeometry::capsuleWidthFor(const OverlayMode &mode, const ThemeDefinition &theme,
                                        bool reservesMicrophoneIndicatorWidth)
{
    if (mode.is<OverlayMode::LoadingHint>())
        return std::max(kMinimumHintWidth, theme.capsuleSize.width);
    return theme.capsuleSize.width + (reservesMicrophoneIndicatorWidth ? kMicrophoneIndicatorWidth : 0);
}

ThemeInsets CapsuleGeometry::outsetsFor(const ThemeSurfaceStyle &surface, const ThemeAssetData &assets,
                                        QSizeF capsuleSize)
{
    const ThemeInsets overflow = themeSurfaceStyle::imageOverflowInsets(surface, assets, capsuleSize);
    const double border = surface.borderEnabled ? std::max(0.0, surface.borderWidth) : 0.0;
    return {std::max(overflow.top, border), std::max(overflow.leading, border), std::max(overflow.bottom, border),
            std::max(overflow.trailing, border)};
}

CapsuleGeometry CapsuleGeometry::compute(const OverlayMode &mode, const ThemeDefinition &theme,
                                         bool reservesMicrophoneIndicatorWidth, const CapsuleLayoutSource &source)
{
    CapsuleGeometry geometry;
    geometry.capsuleWidth = capsuleWidthFor(mode, theme, reservesMicrophoneIndicatorWidth);
    geometry.capsuleHeight = theme.capsuleSize.height;
    geometry.outsets =
        outsetsFor(source.surface, source.assets, QSizeF(geometry.capsuleWidth, geometry.capsuleHeight));
    const bool isRecording = mode.is<OverlayMode::Recording>();
    geometry.badgeRoom = isRecording ? kBadgeRoom : 0;
    geometry.minimumHeight = isRecording ? kMinimumRecordingHeight : 0;
    return geometry;
}

QSizeF CapsuleGeometry::outerSize() const
{
    return {2 * badgeRoom + outsets.leading + capsuleWidth + outsets.trailing,
            std::max(outsets.top + capsuleHeight + outsets.bottom, minimumHeight)};
}

QRectF CapsuleGeometry::capsuleRect() const
{
    // Room that the recording minimum adds lies below the capsule.
    return {badgeRoom + outsets.leading, outsets.top, capsuleWidth, capsuleHeight};
}

QPointF CapsuleGeometry::badgeCenter() const
{
    return {badgeRoom + outsets.leading - kBadgeGap - kBadgeSize / 2, capsuleCenter().y()};
}

QRectF CapsuleGeometry::badgeRect() const
{
    return {badgeCenter() - QPointF(kBadgeSize / 2, kBadgeSize / 2), QSizeF(kBadgeSize, kBadgeSize)};
}

} // namespace talvenor
