/*
 * Draws theme surfaces and layers into images in memory and checks single pixels of the result.
 * Most tests start from one red surface with rounded corners, change the property in question,
 * render it and probe points counted from the surface's own corner. The rendering also reports how
 * far the drawing reaches beyond the surface, so borders and overhanging images can be probed at
 * negative coordinates. Probes keep clear of smoothed edges, because the colours are mostly
 * compared exactly.
 */
#include "theme/ThemeLayerView.h"
#include "theme/ThemeSurfaceView.h"
#include "ThemeTestFiles.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace talvenor;

namespace {

// Pure colours, so a blend at an edge cannot pass for one of them.
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 255, 0);

// The three palette roles get three different colours, so a probe tells which role was drawn:
// primary red for the background, accent green for the border. The border has a colour here but is
// switched on by the tests that need it.
ThemeSurfaceView redCapsule(QSizeF = {200, 40})
{
    ThemeSurfaceView view;
    view.theme.palette.primary = {1, 0, 0};
    view.theme.palette.secondary = {0, 0, 1};
    view.theme.palette.accent = {0, 1, 0};
    view.surface.background.color = {ThemeColorRole::primary, 1, std::nullopt};
    view.surface.cornerRadius = 12;
    view.surface.border = {ThemeColorRole::accent, 1, std::nullopt};
    return view;
}

// A probe of a rendered surface, in points from the surface's own origin.
struct Rendering {
    QImage image;
    // Where the surface's corner lies within the image, in points; it is (0, 0) unless something
    // is drawn above or to the left of the surface.
    QPointF origin;
    QColor at(double x, double y) const
    {
        // Shifts first and scales afterwards, because the origin is in points too. With an origin
        // of (2, 2) and a ratio of 1, the probe (-1, 20) reads pixel (1, 22).
        const QPointF point = (origin + QPointF(x, y)) * image.devicePixelRatio();
        // Rounds down on both sides of zero; a plain cast would turn -0.5 into 0 and read a pixel
        // of the image for a point outside it.
        return image.pixelColor(int(std::floor(point.x())), int(std::floor(point.y())));
    }
};

Rendering rendered(const ThemeSurfaceView &view, QSizeF size = {200, 40}, qreal ratio = 1)
{
    Rendering result;
    result.image = view.render(size, ratio, &result.origin);
    return result;
}

ThemeSurfaceProgress plainProgress(double fraction, QColor colour)
{
    ThemeSurfaceProgress progress;
    progress.fraction = fraction;
    progress.color = colour;
    return progress;
}

// The left half is fully opaque and the right half fully transparent; no pixel is half transparent
// when the given colour is opaque.
QByteArray halfOpaquePng(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, width / 2, height), colour);
    // The painter has to let go of the image before it is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(ThemeSurfaceView, FillsTheRoundedOutlineAtEveryPixelRatio)
{
    for (const qreal ratio : {1.0, 2.0}) {
        const Rendering surface = rendered(redCapsule(), {200, 40}, ratio);
        EXPECT_EQ(surface.origin, QPointF(0, 0)) << "nothing reaches outside";
        EXPECT_EQ(surface.image.size(), QSize(200, 40) * ratio);
        EXPECT_EQ(surface.at(100, 20), kRed);
        // With a radius of 12 the top edge is straight from x = 12 on, so this point is filled.
        // The point (0.5, 0.5) is about 16 away from the corner's centre at (12, 12) and stays
        // empty.
        EXPECT_EQ(surface.at(12, 1), kRed);
        EXPECT_EQ(surface.at(0.5, 0.5).alpha(), 0) << "the corner is rounded off";
        EXPECT_EQ(surface.at(199.5, 39.5).alpha(), 0);
    }
    // Away from the canvas's origin, under a painter transform of its own.
    QImage canvas(300, 100, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.translate(20, 10);
    // The translation and the rectangle add up to a corner at (50, 30). Canvas pixel (150, 50) is
    // thus the surface's (100, 20), and (51, 31) lies in its rounded corner.
    redCapsule().paint(painter, QRectF(30, 20, 200, 40));
    painter.end();
    EXPECT_EQ(canvas.pixelColor(150, 50), kRed);
    EXPECT_EQ(canvas.pixelColor(51, 31).alpha(), 0);
    EXPECT_EQ(canvas.pixelColor(62, 31), kRed);
    EXPECT_EQ(canvas.pixelColor(248, 69).alpha(), 0);
}

TEST(ThemeSurfaceView, LetsAnUnclippedBackgroundImageOverhangAndCutsAClippedOne)
{
    ThemeSurfaceView view = redCapsule();
    view.surface.background = {ThemeLayerKind::image, {ThemeColorRole::primary, 1, std::nullopt},
                               ThemeAssetRole::capsuleBackground, 1, {}, false, false};
    view.assets = {{ThemeAssetRole::capsuleBackground, talvenor::testing::pngImage(100, 100, kBlue)}};

    const Rendering overhanging = rendered(view);
    // The 100 by 100 image is centred on the 200 by 40 surface and covers x from 50 to 150 and y
    // from -30 to 70, so the rendering must begin 30 points above the surface.
    EXPECT_EQ(overhanging.origin, QPointF(0, 30));
    EXPECT_EQ(overhanging.at(100, -20), kBlue) << "above the surface";
    EXPECT_EQ(overhanging.at(10, 20).alpha(), 0) << "no colour under the image";

    view.surface.background.clipsToShape = true;
    view.surface.background.usesColorUnderImage = true;
    // At 300 by 300 the image covers the whole surface, so the empty corner below can come from
    // the clipping alone.
    view.surface.background.scale = 3;
    const Rendering clipped = rendered(view);
    EXPECT_EQ(clipped.origin, QPointF(0, 0));
    EXPECT_EQ(clipped.at(100, 20), kBlue);
    EXPECT_EQ(clipped.at(0.5, 0.5).alpha(), 0) << "cut to the rounded outline";

    view.surface.background.scale = 1;
    EXPECT_EQ(rendered(view).at(10, 20), kRed) << "the colour shows beside a small image";
}

TEST(ThemeSurfaceView, DrawsNoBackgroundForAnImageWithoutBytesAndNoColourUnder)
{
    ThemeSurfaceView view = redCapsule();
    // No asset is supplied for the role. The progress must still be drawn on its own: half of 200
    // points is filled and the rest stays transparent.
    view.surface.background = {ThemeLayerKind::image, {ThemeColorRole::primary, 1, std::nullopt},
                               ThemeAssetRole::capsuleBackground, 1, {}, true, false};
    view.progress = plainProgress(0.5, kGreen);
    const Rendering surface = rendered(view);
    EXPECT_EQ(surface.at(50, 20), kGreen);
    EXPECT_EQ(surface.at(150, 20).alpha(), 0);

    view.surface.background.usesColorUnderImage = true;
    EXPECT_EQ(rendered(view).at(150, 20), kRed);
}

TEST(ThemeSurfaceView, DrawsTheBorderBandOutsideTheSurfaceOnlyWhenEnabled)
{
    ThemeSurfaceView view = redCapsule();
    view.surface.borderWidth = 2;
    view.surface.borderEnabled = true;
    const Rendering bordered = rendered(view);
    // The band of 2 points lies wholly outside, so the image grows by 4 in both directions and the
    // surface keeps its size.
    EXPECT_EQ(bordered.origin, QPointF(2, 2));
    EXPECT_EQ(bordered.at(-1, 20), kGreen);
    EXPECT_EQ(bordered.at(100, -1.5), kGreen);
    EXPECT_EQ(bordered.at(200.5, 20), kGreen);
    EXPECT_EQ(bordered.at(0.5, 20), kRed) << "the surface itself is not covered";
    EXPECT_EQ(bordered.image.size(), QSize(204, 44));

    view.surface.borderEnabled = false;
    const Rendering plain = rendered(view);
    EXPECT_EQ(plain.origin, QPointF(0, 0));
    EXPECT_EQ(plain.image.size(), QSize(200, 40));
    view.surface.borderEnabled = true;
    // Enabled but without width, the border must not enlarge the image either.
    view.surface.borderWidth = 0;
    EXPECT_EQ(rendered(view).image.size(), QSize(200, 40));
}

struct ProgressCase {
    double fraction;
    // The expected width of the fill on a surface 200 points wide.
    double visibleWidth;
};

class ThemeSurfaceProgressWidth : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ThemeSurfaceProgressWidth, RevealsTheFillFromTheLeadingEdge)
{
    const ProgressCase &row = GetParam();
    EXPECT_DOUBLE_EQ(ThemeSurfaceProgressLayer::visibleWidth(row.fraction, 200), row.visibleWidth);
    ThemeSurfaceView view = redCapsule();
    // Square corners, so the probes beside the fill's edge are not affected by the rounding.
    view.surface.cornerRadius = 0;
    view.progress = plainProgress(row.fraction, kBlue);
    const Rendering surface = rendered(view);
    // The two probes sit half a point on either side of the fill's edge. An empty fill has no
    // inner side and a full one no outer side within the surface, so those probes are left out.
    if (row.visibleWidth > 0) {
        EXPECT_EQ(surface.at(row.visibleWidth - 0.5, 20), kBlue);
    }
    if (row.visibleWidth < 200) {
        EXPECT_EQ(surface.at(row.visibleWidth + 0.5, 20), kRed);
    }
}

INSTANTIATE_TEST_SUITE_P(Fractions, ThemeSurfaceProgressWidth,
                         ::testing::Values(ProgressCase{0.01, 20}, ProgressCase{1.5, 200}, ProgressCase{-0.2, 0},
                                           ProgressCase{std::nan(""), 0}, ProgressCase{0.5, 100},
                                           ProgressCase{0, 0}));

TEST(ThemeSurfaceView, MasksTheProgressWithAnImageThatDoesNotScaleAsItGrows)
{
    ThemeSurfaceView view = redCapsule();
    view.surface.cornerRadius = 0;
    const ThemeLayerSource mask{ThemeLayerKind::image, std::nullopt, ThemeAssetRole::capsuleForeground, 1, {}, true};
    // Opaque over the left half of the surface only.
    view.progress = plainProgress(0.75, kBlue);
    view.progress->maskSource = mask;
    // The mask is as large as the surface and opaque up to x = 100, while the fill at 0.75 reaches
    // 150. Blue therefore ends at 100.
    view.progress->maskData = halfOpaquePng(200, 40, Qt::white);
    const Rendering three = rendered(view);
    EXPECT_EQ(three.at(90, 20), kBlue);
    EXPECT_EQ(three.at(120, 20), kRed) << "the mask's transparent half hides the fill";

    // The fill is now 50 wide. A mask shrunk to fit it would be opaque up to 25 and hide the point
    // at 40, which has to stay blue.
    view.progress->fraction = 0.25;
    const Rendering quarter = rendered(view);
    EXPECT_EQ(quarter.at(40, 20), kBlue);
    EXPECT_EQ(quarter.at(60, 20), kRed);

    view.progress->maskData.reset();
    EXPECT_EQ(rendered(view).at(40, 20), kBlue) << "a plain fill without mask bytes";
}

TEST(ThemeSurfaceView, PaintsContentInsideItsInsetsUnderTheDecoration)
{
    ThemeSurfaceView view = redCapsule();
    view.surface.cornerRadius = 0;
    view.surface.contentInsets = {5, 10, 5, 10};
    QRectF contentArea;
    // The lambda writes to a local variable by reference, so the view must not be rendered after
    // that variable is gone.
    view.content = [&](QPainter &painter, const QRectF &area) {
        contentArea = area;
        painter.fillRect(area, Qt::white);
    };
    view.surface.foregroundDecoration = {ThemeLayerKind::fill, ThemeColorReference{ThemeColorRole::black, 0.5, std::nullopt},
                                         std::nullopt, 1, {}, true};
    const Rendering surface = rendered(view);
    // Insets of 5 above and below and 10 at the sides leave 180 by 30 of the 200 by 40.
    EXPECT_EQ(contentArea, QRectF(10, 5, 180, 30));
    // Half black over white gives about 128, which shows the decoration is drawn after the
    // content. The point at x = 5 is outside the content, and there the red background is darkened
    // in the same way.
    const QColor tinted = surface.at(100, 20);
    EXPECT_NEAR(tinted.red(), 128, 2);
    EXPECT_NEAR(tinted.green(), 128, 2);
    const QColor edge = surface.at(5, 20);
    EXPECT_NEAR(edge.red(), 128, 2);
    EXPECT_EQ(edge.green(), 0);
}

TEST(ThemeSurfaceView, DrawnShapeFollowsTheOutlineAndBorder)
{
    ThemeSurfaceView view = redCapsule();
    // Half the height, so the ends are full half circles: (1, 20) is inside and (1, 1) is outside.
    view.surface.cornerRadius = 20;
    QPainterPath shape = view.drawnShape({200, 40});
    EXPECT_TRUE(shape.contains(QPointF(100, 20)));
    EXPECT_TRUE(shape.contains(QPointF(1, 20)));
    EXPECT_FALSE(shape.contains(QPointF(1, 1)));
    EXPECT_FALSE(shape.contains(QPointF(-1, 20)));

    view.surface.borderEnabled = true;
    view.surface.borderWidth = 3;
    shape = view.drawnShape({200, 40});
    // A border of 3 extends the shape to x = -3, which puts -2 inside and -4 outside.
    EXPECT_TRUE(shape.contains(QPointF(-2, 20)));
    EXPECT_FALSE(shape.contains(QPointF(-4, 20)));
}

TEST(ThemeSurfaceView, InfersTheCapsuleRoleOnlyFromAnEqualSurface)
{
    ThemeSurfaceView view = redCapsule();
    view.theme.capsule = view.surface;
    EXPECT_EQ(view.effectiveInspectionRole(), ThemeSurfaceInspectionRole::capsule);
    // The role is inferred by comparing the surface with the theme's capsule, so a single
    // differing value is enough to lose it. A role set explicitly goes before the comparison.
    view.surface.cornerRadius += 1;
    EXPECT_EQ(view.effectiveInspectionRole(), ThemeSurfaceInspectionRole::resultPanel);
    view.inspectionRole = ThemeSurfaceInspectionRole::capsule;
    EXPECT_EQ(view.effectiveInspectionRole(), ThemeSurfaceInspectionRole::capsule);
}

TEST(ThemeLayerView, PlacesImagesByScaleAndOffsetAndFallsBackToItsFill)
{
    QPainterPath rectangle;
    rectangle.addRect(0, 0, 300, 100);
    ThemeLayerView layer{{ThemeLayerKind::image, std::nullopt, ThemeAssetRole::capsuleBackground, 0.5, {10, -5}, false},
                         talvenor::testing::pngImage(400, 200, kBlue), rectangle, {}};
    ASSERT_TRUE(layer.usableImage());
    const QRectF frame = layer.imageFrame({0, 0, 300, 100}, QSizeF(400, 200));
    EXPECT_EQ(frame.size(), QSizeF(200, 100));
    // Half of 400 by 200 is 200 by 100. Centred at (150, 50) and moved by (10, -5), it ends up at
    // (160, 45) and covers x from 60 to 260, so the probe at x = 50 lies beside it.
    EXPECT_EQ(frame.center(), QPointF(160, 45));

    QImage canvas(300, 100, QImage::Format_ARGB32_Premultiplied);
    const auto paint = [&] {
        // Clears what the previous call drew. The painter ends with the lambda, so the canvas can
        // be read afterwards.
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        layer.paint(painter, {0, 0, 300, 100});
    };
    paint();
    EXPECT_EQ(canvas.pixelColor(160, 45), kBlue);
    EXPECT_EQ(canvas.pixelColor(50, 45).alpha(), 0);

    layer.imageData = QByteArray("not an image");
    layer.source.fill = ThemeColorReference{ThemeColorRole::white, 1, std::nullopt};
    EXPECT_FALSE(layer.usableImage());
    paint();
    EXPECT_EQ(canvas.pixelColor(50, 45), QColor(Qt::white)) << "unreadable bytes draw the fill";

    // The image bytes are valid again, but the kind decides: a fill layer does not fall back to an
    // image.
    layer.source.kind = ThemeLayerKind::fill;
    layer.source.fill.reset();
    layer.imageData = talvenor::testing::pngImage(400, 200, kBlue);
    paint();
    EXPECT_EQ(canvas.pixelColor(160, 45).alpha(), 0) << "a fill layer without a fill shows nothing";
}

} // namespace
