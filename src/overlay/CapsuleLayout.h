#pragma once

#include "overlay/OverlayMode.h"
#include "theme/ThemeDefinition.h"
#include "theme/ThemeTokenResolution.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace talvenor {

// The surface and images the room around a capsule is measured from: the live ones, or a copy
// held still while the theme editor drags an image, so the capsule does not wander under the
// pointer.
struct CapsuleLayoutSource {
    ThemeSurfaceStyle surface;
    ThemeAssetData assets;
    // The theme's embedded font, which a hint's text is measured in.
    std::optional<ThemeFontAsset> fontAsset = std::nullopt;
};

// Where everything of one capsule goes, in points, inside the content that hosts it: the
// capsule itself, room beyond it for theme images and the border band, and in the recording
// mode room on the left for the queue badge, mirrored on the right so that the capsule stays
// centred. The panel sizes its window by the same numbers. Main thread (a hint's text is
// measured in the theme's font).
struct CapsuleGeometry {
    static constexpr double kMicrophoneIndicatorWidth = 28;
    static constexpr double kMinimumHintWidth = 200;
    static constexpr double kMaximumHintWidth = 480;
    // Above and below a wrapped hint's lines together, inside the capsule's content insets.
    static constexpr double kHintLinePadding = 4;
    static constexpr double kBadgeRoom = 40;
    static constexpr double kMinimumRecordingHeight = 34;
    static constexpr double kBadgeSize = 34;
    static constexpr double kBadgeGap = 6;

    double capsuleWidth = 0;
    double capsuleHeight = 0;
    // How far images and the border reach beyond the capsule, edge by edge.
    ThemeInsets outsets;
    // kBadgeRoom while recording, else 0.
    double badgeRoom = 0;
    double minimumHeight = 0;

    // The hint is at least kMinimumHintWidth and the theme's width, and wider when its one line
    // needs it, up to kMaximumHintWidth (beyond, it wraps onto further lines and the capsule is
    // that much taller): a notice cut after a few words says nothing. It ignores
    // the microphone's room. Every other mode is the theme's width plus
    // kMicrophoneIndicatorWidth while that room is reserved.
    static double capsuleWidthFor(const OverlayMode &mode, const ThemeDefinition &theme,
                                  bool reservesMicrophoneIndicatorWidth,
                                  const std::optional<ThemeFontAsset> &fontAsset = std::nullopt);
    // Per edge the larger of the unclipped images' overflow and the enabled border's width (a
    // negative width counts as 0).
    static ThemeInsets outsetsFor(const ThemeSurfaceStyle &surface, const ThemeAssetData &assets, QSizeF capsuleSize);
    static CapsuleGeometry compute(const OverlayMode &mode, const ThemeDefinition &theme,
                                   bool reservesMicrophoneIndicatorWidth, const CapsuleLayoutSource &source);

    QSizeF outerSize() const;
    QRectF capsuleRect() const;
    QPointF capsuleCenter() const { return capsuleRect().center(); }
    // Left of the capsule with kBadgeGap between the badge's right edge and the capsule.
    QPointF badgeCenter() const;
    QRectF badgeRect() const;
};

} // namespace talvenor
