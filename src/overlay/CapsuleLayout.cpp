/*
 * Works out the size of one capsule and the place of its parts from the mode, the theme and the
 * images around it. The order inside compute matters: the width comes first because a hint's
 * wrapping, and so its height, depends on it, and the outsets come last because image overflow is
 * measured against the finished size. The const accessors then derive the outer size, the
 * capsule's rectangle and the badge's position from the stored numbers, so they are meaningful
 * only on a geometry that has been filled in.
 */
#include "overlay/CapsuleLayout.h"

#include "overlay/CapsuleText.h"
#include "overlay/LoadingHintView.h"
#include "overlay/TranscriptionFailedView.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace talvenor {

double CapsuleGeometry::capsuleWidthFor(const OverlayMode &mode, const ThemeDefinition &theme,
                                        bool reservesMicrophoneIndicatorWidth,
                                        const std::optional<ThemeFontAsset> &fontAsset)
{
    if (const auto *hint = std::get_if<OverlayMode::LoadingHint>(&mode.value)) {
        const double text = QFontMetricsF(capsuleText::font(theme, fontAsset)).horizontalAdvance(hint->message);
        // Rounding up and adding a point leaves slack for the text: a 250.3-point line counts as
        // 252 before the side space and insets are added.
        const double needed = std::ceil(text) + 1 + 2 * LoadingHintView::kSideSpace
            + theme.capsule.contentInsets.leading + theme.capsule.contentInsets.trailing;
        // The maximum limits only what the text asks for, not the theme: a 520-point theme still
        // gives a 520-point hint, while a short notice under a 160-point theme gets 200.
        return std::max({kMinimumHintWidth, theme.capsuleSize.width, std::min(needed, kMaximumHintWidth)});
    }
    // A failure with its reason is as wide as the warning sign and the reason need, like a hint.
    if (const auto *failed = std::get_if<OverlayMode::TranscriptionFailed>(&mode.value);
        failed && failed->message && !failed->message->isEmpty()) {
        const double text = QFontMetricsF(capsuleText::font(theme, fontAsset)).horizontalAdvance(*failed->message);
        const double needed = std::ceil(text) + 1 + capsuleSymbol::side(TranscriptionFailedView::kSymbolPointSize) +
                              TranscriptionFailedView::kSpacing + 2 * TranscriptionFailedView::kSideSpace +
                              theme.capsule.contentInsets.leading + theme.capsule.contentInsets.trailing;
        // There is no kMinimumHintWidth here, so a short reason leaves the capsule at the theme's
        // width. One that needs more than the maximum does not add height either, as compute wraps
        // hints only.
        return std::max(theme.capsuleSize.width, std::min(needed, kMaximumHintWidth));
    }
    // A failure with no message, or an empty one, is sized here too.
    return theme.capsuleSize.width + (reservesMicrophoneIndicatorWidth ? kMicrophoneIndicatorWidth : 0);
}

ThemeInsets CapsuleGeometry::outsetsFor(const ThemeSurfaceStyle &surface, const ThemeAssetData &assets,
                                        QSizeF capsuleSize)
{
    const ThemeInsets overflow = themeSurfaceStyle::imageOverflowInsets(surface, assets, capsuleSize);
    const double border = surface.borderEnabled ? std::max(0.0, surface.borderWidth) : 0.0;
    // Images and border share the same room, so the two are not added: 10 points of overflow with
    // a 3-point border reserve 10, not 13.
    return {std::max(overflow.top, border), std::max(overflow.leading, border), std::max(overflow.bottom, border),
            std::max(overflow.trailing, border)};
}

CapsuleGeometry CapsuleGeometry::compute(const OverlayMode &mode, const ThemeDefinition &theme,
                                         bool reservesMicrophoneIndicatorWidth, const CapsuleLayoutSource &source)
{
    CapsuleGeometry geometry;
    geometry.capsuleWidth = capsuleWidthFor(mode, theme, reservesMicrophoneIndicatorWidth, source.fontAsset);
    geometry.capsuleHeight = theme.capsuleSize.height;
    // A notice longer than the widest hint wraps onto further lines: the capsule grows to hold them.
    if (const auto *hint = std::get_if<OverlayMode::LoadingHint>(&mode.value)) {
        const QFontMetricsF metrics(capsuleText::font(theme, source.fontAsset));
        // Takes off the same side space and insets that capsuleWidthFor added, so a hint within
        // the maximum width has at least a point to spare and stays on one line.
        const double room = geometry.capsuleWidth - 2 * LoadingHintView::kSideSpace -
                            theme.capsule.contentInsets.leading - theme.capsule.contentInsets.trailing;
        if (metrics.horizontalAdvance(hint->message) > room) {
            const QRectF lines = metrics.boundingRect(QRectF(0, 0, room, 10000), Qt::TextWordWrap, hint->message);
            // The lines are drawn inside the content insets, as every mode's content is.
            const double insets = theme.capsule.contentInsets.top + theme.capsule.contentInsets.bottom;
            geometry.capsuleHeight =
                std::max(geometry.capsuleHeight, std::ceil(lines.height()) + insets + kHintLinePadding);
        }
    }
    geometry.outsets =
        outsetsFor(source.surface, source.assets, QSizeF(geometry.capsuleWidth, geometry.capsuleHeight));
    const bool isRecording = mode.is<OverlayMode::Recording>();
    geometry.badgeRoom = isRecording ? kBadgeRoom : 0;
    geometry.minimumHeight = isRecording ? kMinimumRecordingHeight : 0;
    return geometry;
}

QSizeF CapsuleGeometry::outerSize() const
{
    // The minimum is held against the whole height, outsets included: while recording, 2 + 28 + 2
    // = 32 becomes 34.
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
    // With a badge room of 40 and no leading outset the centre is at 40 - 6 - 17 = 17, so the
    // 34-point badge starts exactly at 0. Only the recording mode reserves that room.
    return {badgeRoom + outsets.leading - kBadgeGap - kBadgeSize / 2, capsuleCenter().y()};
}

QRectF CapsuleGeometry::badgeRect() const
{
    return {badgeCenter() - QPointF(kBadgeSize / 2, kBadgeSize / 2), QSizeF(kBadgeSize, kBadgeSize)};
}

} // namespace talvenor
