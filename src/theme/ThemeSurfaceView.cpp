/*
 * Draws a themed surface in a fixed stacking order: background colour or image, progress fill,
 * content, decoration, then a border outside the edge. The rounded outline from shape() is handed
 * to each of these steps except the progress fill, which relies on the clip its caller has set.
 * render() runs the same paint() into a transparent image widened by reach(), and drawnShape()
 * derives a path from that image, so both follow whatever paint() draws.
 */
#include "theme/ThemeSurfaceView.h"

#include "theme/ThemeLayerView.h"
#include "theme/ThemeShapeCoverage.h"
#include "ui/OpaquePixelRegion.h"

#include <QPainter>

#include <cmath>

namespace talvenor {

namespace {

constexpr double kSmallestVisibleProgress = 20;

QPainterPath roundedShape(const QRectF &bounds, double radius)
{
    QPainterPath path;
    path.addRoundedRect(bounds, std::max(0.0, radius), std::max(0.0, radius));
    return path;
}

} // namespace

// The negated test also turns a NaN fraction into zero width. A small positive fraction is raised
// to the minimum, and the result is then capped by the full width: 0.05 of 300 gives 15, raised to
// 20, while 0.5 of 12 gives 6, raised to 20 and cut back to 12.
double ThemeSurfaceProgressLayer::visibleWidth(double fraction, double width)
{
    if (!(fraction > 0))
        return 0;
    if (fraction > 1)
        return width;
    return std::min(std::max(kSmallestVisibleProgress, width * fraction), width);
}

void ThemeSurfaceProgressLayer::paint(QPainter &painter, const QRectF &area) const
{
    const double visible = visibleWidth(progress.fraction, area.width());
    if (visible <= 0)
        return;
    painter.save();
    // Revealed from the leading edge: the fill and its mask keep the full size and are uncovered,
    // never squeezed.
    painter.setClipRect(QRectF(area.topLeft(), QSizeF(visible, area.height())), Qt::IntersectClip);
    // Masking needs both the source and its data; with either one absent the colour fills the
    // plain rectangle.
    if (progress.maskSource && progress.maskData) {
        const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
        // Allocated in device pixels and tagged with the ratio, so the drawing below can keep
        // using logical coordinates without losing sharpness on high-density screens.
        QImage fill(area.size().toSize() * ratio, QImage::Format_ARGB32_Premultiplied);
        fill.setDevicePixelRatio(ratio);
        fill.fill(progress.color);
        QImage mask(fill.size(), QImage::Format_ARGB32_Premultiplied);
        mask.setDevicePixelRatio(ratio);
        // Starts fully transparent because whatever the mask layer leaves unpainted must remove
        // the fill there.
        mask.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the mask is read as an image below.
            QPainter maskPainter(&mask);
            QPainterPath rectangle;
            const QRectF local(QPointF(0, 0), area.size());
            rectangle.addRect(local);
            // The mask never takes part in the theme editor's inspection.
            ThemeLayerView{*progress.maskSource, progress.maskData->bytes(), rectangle, progress.palette}.paint(maskPainter,
                                                                                                     local);
        }
        {
            QPainter fillPainter(&fill);
            // Keeps the fill's colour and multiplies it by the mask's alpha; the mask's own
            // colours have no effect. An opaque fill under half-transparent mask pixels comes out
            // half transparent.
            fillPainter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            fillPainter.drawImage(QPointF(0, 0), mask);
        }
        painter.drawImage(area.topLeft(), fill);
    } else {
        painter.fillRect(area, progress.color);
    }
    painter.restore();
}

QPainterPath ThemeSurfaceView::shape(const QRectF &bounds) const
{
    return roundedShape(bounds, surface.cornerRadius);
}

// A disabled border counts as zero width, which keeps paint() and reach() in agreement about the
// space it takes.
double ThemeSurfaceView::borderWidth() const
{
    return surface.borderEnabled ? surface.borderWidth : 0;
}

// An explicit role wins. Otherwise a surface equal to the theme's capsule is reported as the
// capsule, and any other as the result panel.
ThemeSurfaceInspectionRole ThemeSurfaceView::effectiveInspectionRole() const
{
    if (inspectionRole)
        return *inspectionRole;
    return surface == theme.capsule ? ThemeSurfaceInspectionRole::capsule : ThemeSurfaceInspectionRole::resultPanel;
}

void ThemeSurfaceView::paint(QPainter &painter, const QRectF &bounds) const
{
    // The theme editor tags the background and border layers for its inspection here; outside
    // its previews no inspection coordinator exists, so nothing is registered.
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QPainterPath outline = shape(bounds);
    const ThemeBackgroundSource &background = surface.background;
    // The end iterator stands for "no image to draw": another kind of background, no asset named,
    // or an asset absent from the map. Such an image background still shows its colour if
    // usesColorUnderImage is set.
    const auto backgroundImage =
        background.kind == ThemeLayerKind::image && background.asset ? assets.find(*background.asset) : assets.end();
    const bool hasImageBackground = backgroundImage != assets.end();
    const bool drawsColour =
        background.kind == ThemeLayerKind::fill || (background.kind == ThemeLayerKind::image && background.usesColorUnderImage);
    const QColor colour = themeColor::toQColor(themeColor::resolvedColor(background.color, theme));
    const ThemeInsets &insets = surface.contentInsets;
    const QRectF contentArea = bounds.adjusted(insets.leading, insets.top, -insets.trailing, -insets.bottom);
    // Progress spans the full bounds and lies beneath the content, which alone respects the
    // insets. The painter is a parameter because themePaintClipped supplies the one to draw on.
    const auto paintProgressAndContent = [&](QPainter &target) {
        if (progress)
            ThemeSurfaceProgressLayer{*progress}.paint(target, bounds);
        if (content)
            content(target, contentArea);
    };

    if (!hasImageBackground && !progress && !content) {
        // A plain colour needs no layer of its own: the antialiased outline cuts it as well.
        if (drawsColour)
            themeShapeCoverage::fill(painter, outline, colour);
    } else if (!hasImageBackground) {
        // Colour, progress and content are drawn as plain rectangles here and cut to the outline
        // together.
        themePaintClipped(painter, outline, [&](QPainter &target) {
            if (drawsColour)
                target.fillRect(bounds, colour);
            paintProgressAndContent(target);
        });
    } else {
        if (drawsColour)
            themeShapeCoverage::fill(painter, outline, colour);
        const ThemeLayerSource imageSource{ThemeLayerKind::image, std::nullopt, background.asset, background.scale,
                                           background.offset, background.clipsToShape};
        // Drawn outside themePaintClipped, since the source carries its own clipsToShape setting
        // and reach() allows for an image that overflows the surface.
        ThemeLayerView{imageSource, backgroundImage->second.bytes(), outline, theme.palette}.paint(painter, bounds);
        if (progress || content)
            themePaintClipped(painter, outline, paintProgressAndContent);
    }

    const ThemeLayerSource &decoration = surface.foregroundDecoration;
    // Stays empty when the decoration names no asset or the map lacks it; the layer view is still
    // called with that.
    std::optional<QByteArray> decorationData;
    if (decoration.asset) {
        if (const auto found = assets.find(*decoration.asset); found != assets.end())
            decorationData = found->second.bytes();
    }
    ThemeLayerView{decoration, decorationData, outline, theme.palette}.paint(painter, bounds);

    if (const double width = borderWidth(); width > 0) {
        // The band runs from the surface's edge outward, so the surface itself stays uncovered.
        QPainterPath band = roundedShape(bounds.adjusted(-width, -width, width, width), surface.cornerRadius + width);
        band.addPath(outline);
        band.setFillRule(Qt::OddEvenFill);
        themeShapeCoverage::fill(painter, band, themeColor::toQColor(themeColor::resolvedColor(surface.border, theme)));
    }
    painter.restore();
}

// Content is a callable that cannot be compared, so its presence on either side yields false. The
// inspection role is left out because paint() does not read it.
bool ThemeSurfaceView::drawsTheSameAs(const ThemeSurfaceView &other) const
{
    // paint() reads the theme through colour resolution alone, which reads the palette.
    return !content && !other.content && surface == other.surface && theme.palette == other.theme.palette
        && assets == other.assets && progress == other.progress;
}

// Each side takes the larger of image overflow and border, not their sum, rounded up to whole
// units. With a border of 1.5 and an overflow of 3.2 at the top only, the top is 4 and the other
// sides 2.
ThemeInsets ThemeSurfaceView::reach(QSizeF size) const
{
    ThemeInsets overhang = themeSurfaceStyle::imageOverflowInsets(surface, assets, size);
    const double border = std::ceil(std::max(0.0, borderWidth()));
    overhang.top = std::ceil(std::max(overhang.top, border));
    overhang.leading = std::ceil(std::max(overhang.leading, border));
    overhang.bottom = std::ceil(std::max(overhang.bottom, border));
    overhang.trailing = std::ceil(std::max(overhang.trailing, border));
    return overhang;
}

// The origin, if asked for, is the surface's top-left corner within the image in logical units. A
// 100 by 40 surface with margins of 2 at ratio 2 gives a 208 by 88 pixel image and origin (2, 2).
QImage ThemeSurfaceView::render(QSizeF size, qreal devicePixelRatio, QPointF *origin) const
{
    const ThemeInsets margin = reach(size);
    const QSizeF whole(size.width() + margin.leading + margin.trailing, size.height() + margin.top + margin.bottom);
    QImage image((whole * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    const QPointF surfaceOrigin(margin.leading, margin.top);
    QPainter painter(&image);
    paint(painter, QRectF(surfaceOrigin, size));
    painter.end();
    if (origin != nullptr)
        *origin = surfaceOrigin;
    return image;
}

QPainterPath ThemeSurfaceView::drawnShape(QSizeF size) const
{
    QPointF origin;
    QPainterPath covered;
    // Rendering at ratio 1 makes one image pixel equal one logical unit, so the region needs only
    // a shift. Afterwards the surface starts at (0, 0) and parts beyond its top or left edge have
    // negative coordinates.
    covered.addRegion(opaquePixelRegion(render(size, 1.0, &origin)));
    return covered.translated(-origin);
}

} // namespace talvenor
