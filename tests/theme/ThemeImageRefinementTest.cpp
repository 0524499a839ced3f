/*
 * Checks the Lanczos resampler on small painted images and the refined-image cache on a generated
 * PNG. The resampling test uses pictures whose result can be worked out by hand and reads single
 * pixels back. The cache test depends on its order: the first lookup has to come before
 * refinedImage runs with the same bytes and scales, because that call fills the entry the later
 * lookup reads.
 */
#include "theme/ThemeImageRefinement.h"
#include "ThemeTestFiles.h"

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

TEST(ThemeLanczosResampling, KeepsFlatColoursAndAveragesFineDetailWhenShrinking)
{
    QImage flat(40, 20, QImage::Format_ARGB32_Premultiplied);
    flat.fill(QColor(40, 90, 200, 255));
    for (const QSize size : {QSize(13, 7), QSize(120, 60)}) {
        const QImage resampled = themeImageRefinement::lanczosResampled(flat, size);
        ASSERT_EQ(resampled.size(), size);
        EXPECT_EQ(resampled.pixelColor(size.width() / 2, size.height() / 2), QColor(40, 90, 200));
        EXPECT_EQ(resampled.pixelColor(0, 0), QColor(40, 90, 200)) << "edges are not darkened";
    }

    // One-pixel black and white columns halve to an even grey, where skipping pixels would
    // keep one of the two.
    QImage stripes(64, 8, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 8; ++y)
            stripes.setPixelColor(x, y, x % 2 == 0 ? Qt::black : Qt::white);
    const QImage halved = themeImageRefinement::lanczosResampled(stripes, {32, 4});
    // Each output column covers one black and one white source column, so the mean is 255 / 2 =
    // 127.5; the tolerance of 3 leaves room for filter weights and rounding.
    EXPECT_NEAR(halved.pixelColor(16, 2).red(), 128, 3);

    // Upscaling a hard edge rings, but never past the representable range or the pixel's alpha.
    QImage edge(8, 1, QImage::Format_ARGB32_Premultiplied);
    edge.fill(Qt::transparent);
    for (int x = 4; x < 8; ++x)
        edge.setPixelColor(x, 0, QColor(255, 255, 255, 255));
    const QImage grown = themeImageRefinement::lanczosResampled(edge, {64, 1});
    for (int x = 0; x < 64; ++x) {
        const QRgb pixel = grown.pixel(x, 0);
        // In premultiplied storage a colour channel above its alpha is not a valid colour, so
        // overshoot has to stop at alpha and not just at 255.
        EXPECT_LE(qRed(pixel), qAlpha(pixel)) << x;
    }
    EXPECT_EQ(qAlpha(grown.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(grown.pixel(63, 0)), 255);
}

TEST(ThemeRefinedImages, AreMadeForScaleAndDisplayScaleAndCached)
{
    const QByteArray png = talvenor::testing::pngImage(30, 10, QColor(200, 20, 20));
    EXPECT_FALSE(themeImageRefinement::cachedRefinedImage(png, 0.5, 2));
    const std::optional<QImage> refined = themeImageRefinement::refinedImage(png, 0.5, 2);
    ASSERT_TRUE(refined);
    // Theme scale and display scale multiply: 30 x 0.5 x 2 = 30 and 10 x 0.5 x 2 = 10, so the
    // pixel size equals the source here.
    EXPECT_EQ(refined->size(), QSize(30, 10)) << "half-size points on a double-density screen";
    const std::optional<QImage> cached = themeImageRefinement::cachedRefinedImage(png, 0.5, 2);
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, *refined);
    EXPECT_FALSE(themeImageRefinement::cachedRefinedImage(png, 0.5, 1)) << "another display scale is another copy";

    EXPECT_EQ(themeImageRefinement::refinedImage(png, 2, 1)->size(), QSize(60, 20));
    EXPECT_FALSE(themeImageRefinement::refinedImage(QByteArray("not an image"), 1, 1));
    // A failed refinement leaves no image behind for a later lookup to find.
    EXPECT_FALSE(themeImageRefinement::cachedRefinedImage(QByteArray("not an image"), 1, 1));
}

} // namespace
