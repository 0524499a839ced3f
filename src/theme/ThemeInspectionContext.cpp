/*
 * Turns a drawn theme surface into a list of regions, each linking an area to the theme tokens
 * behind it. ThemeSurfaceInspectionTags walks the layers from background to border and hands each
 * to a tag, which supplies the region's id, while the context supplies the instance ID. Image
 * layers take a detour through the image's pixel size to find where the picture lies. Layers with
 * nothing to point at yield no region, and overlapping regions are all kept.
 */
#include "theme/ThemeInspectionContext.h"

#include "theme/ThemeLayerView.h"
#include "theme/ThemeTokenResolution.h"

namespace talvenor {

// Without a hitFrame, the region's contains() tests the frame alone. An empty frame could never
// contain a point, so no region is made for it.
std::optional<ThemeInspectionRegion> ThemeInspectionTag::region(ThemeInspectorTokenTargets targets, const QRectF &frame,
                                                                const ThemeInspectionContext &context) const
{
    if (targets.isEmpty() || frame.isEmpty())
        return std::nullopt;
    return ThemeInspectionRegion{.id = id,
                                 .targets = std::move(targets),
                                 .frame = frame,
                                 .hitShape = ThemeInspectionRectangleHit{},
                                 .hitFrame = std::nullopt,
                                 .instanceID = context.instanceID};
}

// Unlike region(), this returns a region whatever it is given. Radius and width are stored
// unchanged; contains() treats negative values as zero.
ThemeInspectionRegion ThemeInspectionTag::borderRegion(ThemeInspectorTokenTargets targets, const QRectF &frame,
                                                       double cornerRadius, double borderWidth,
                                                       const ThemeInspectionContext &context) const
{
    return {.id = id,
            .targets = std::move(targets),
            .frame = frame,
            .hitShape = ThemeInspectionBorderHit{.cornerRadius = cornerRadius, .borderWidth = borderWidth},
            .hitFrame = std::nullopt,
            .instanceID = context.instanceID};
}

// Panel roles map to the result tokens. Foreground roles share one token for the whole decoration,
// while background roles have an image token separate from the background colour.
ThemeInspectorTokenTarget themeInspection::imageTarget(ThemeAssetRole role)
{
    switch (role) {
    case ThemeAssetRole::capsuleBackground:
        return ThemeInspectorTokenTarget::capsuleBackgroundImage;
    case ThemeAssetRole::capsuleForeground:
        return ThemeInspectorTokenTarget::capsuleForeground;
    case ThemeAssetRole::panelBackground:
        return ThemeInspectorTokenTarget::resultBackgroundImage;
    case ThemeAssetRole::panelForeground:
        return ThemeInspectorTokenTarget::resultForeground;
    }
    // Reached only for a value that matches none of the cases above.
    return ThemeInspectorTokenTarget::capsuleBackgroundImage;
}

// Gives no region when the layer has no asset, its bytes are absent or their pixel size cannot be
// read, since the picture's place is then unknown.
std::optional<ThemeInspectionRegion> themeInspection::imageLayerRegion(const ThemeInspectionTag &tag,
                                                                       const ThemeLayerSource &source,
                                                                       const std::optional<QByteArray> &imageData,
                                                                       const QRectF &bounds,
                                                                       const ThemeInspectionContext &context)
{
    if (!source.asset || !imageData)
        return std::nullopt;
    const std::optional<QSizeF> pixels = themeImagePixelSize(*imageData);
    if (!pixels)
        return std::nullopt;
    // The temporary view is built only to ask for the picture's frame, which may reach beyond the
    // bounds.
    const QRectF frame = ThemeLayerView{source, imageData, {}, {}}.imageFrame(bounds, *pixels);
    // With bounds of 100 by 40 at the origin and a clipped frame of 120 by 60 at (-10, -10),
    // hitFrame is the bounds, so (-5, 5) does not hit. Unclipped, hitFrame equals the frame and
    // restricts nothing further.
    return ThemeInspectionRegion{.id = tag.id,
                                 .targets = {imageTarget(*source.asset)},
                                 .frame = frame,
                                 .hitShape = ThemeInspectionRectangleHit{},
                                 .hitFrame = source.clipsToShape ? frame.intersected(bounds) : frame,
                                 .instanceID = context.instanceID};
}

QList<ThemeInspectionRegion> ThemeSurfaceInspectionTags::regions(const ThemeSurfaceView &view, const QRectF &bounds,
                                                                 double progressFraction,
                                                                 const ThemeInspectionContext &context) const
{
    QList<ThemeInspectionRegion> regions;
    const auto add = [&regions](std::optional<ThemeInspectionRegion> region) {
        if (region)
            regions.append(std::move(*region));
    };
    // Every role other than capsule is treated as the result panel, here and for the border tokens
    // below.
    const bool isCapsule = view.effectiveInspectionRole() == ThemeSurfaceInspectionRole::capsule;
    const ThemeInspectorTokenTarget roleTarget =
        isCapsule ? ThemeInspectorTokenTarget::capsuleBackground : ThemeInspectorTokenTarget::resultBackground;
    add(background.region({roleTarget}, bounds, context));
    // A second region is added only for a different token; otherwise the same area would be listed
    // twice for one token.
    if (view.inspectionBackgroundTarget && *view.inspectionBackgroundTarget != roleTarget)
        add(extraBackground.region({*view.inspectionBackgroundTarget}, bounds, context));

    const ThemeBackgroundSource &surfaceBackground = view.surface.background;
    if (surfaceBackground.kind == ThemeLayerKind::image && surfaceBackground.asset) {
        // The background is repacked as a layer source so both image layers can use
        // imageLayerRegion. The values are positional and must follow the order ThemeLayerSource
        // expects.
        const ThemeLayerSource source{ThemeLayerKind::image, std::nullopt, surfaceBackground.asset,
                                      surfaceBackground.scale, surfaceBackground.offset, surfaceBackground.clipsToShape};
        std::optional<QByteArray> bytes;
        // An asset missing from the map leaves the bytes unset, and imageLayerRegion then gives no
        // region.
        if (const auto found = view.assets.find(*surfaceBackground.asset); found != view.assets.end())
            bytes = found->second.bytes();
        add(themeInspection::imageLayerRegion(backgroundImage, source, bytes, bounds, context));
    }
    if (view.progress && view.progress->isInspectable) {
        // Only the filled part reacts: a visible width of 60 in bounds of 200 by 40 gives a 60 by
        // 40 region at the left edge. A width of zero gives none.
        const double width = ThemeSurfaceProgressLayer::visibleWidth(progressFraction, bounds.width());
        add(progress.region({ThemeInspectorTokenTarget::progressColor},
                            QRectF(bounds.topLeft(), QSizeF(width, bounds.height())), context));
    }
    const ThemeLayerSource &decoration = view.surface.foregroundDecoration;
    if (decoration.asset) {
        std::optional<QByteArray> bytes;
        if (const auto found = view.assets.find(*decoration.asset); found != view.assets.end())
            bytes = found->second.bytes();
        add(themeInspection::imageLayerRegion(foregroundImage, decoration, bytes, bounds, context));
    }
    // The check matters because the hit band extends 3 points to either side of the border, so
    // even a zero-width border would react to the mouse.
    if (const double width = view.borderWidth(); width > 0) {
        // Keep these three tokens in this order: themeInspectionPriority compares the whole list
        // and returns 350 for an exact match, but 300 for the same tokens rearranged. The first
        // one also decides which object forTargets selects.
        const ThemeInspectorTokenTargets targets =
            isCapsule ? ThemeInspectorTokenTargets{ThemeInspectorTokenTarget::capsuleBorder,
                                                   ThemeInspectorTokenTarget::capsuleBorderEnabled,
                                                   ThemeInspectorTokenTarget::capsuleBorderWidth}
                      : ThemeInspectorTokenTargets{ThemeInspectorTokenTarget::resultBorder,
                                                   ThemeInspectorTokenTarget::resultBorderEnabled,
                                                   ThemeInspectorTokenTarget::resultBorderWidth};
        regions.append(border.borderRegion(targets, bounds, view.surface.cornerRadius, width, context));
    }
    return regions;
}

} // namespace talvenor
