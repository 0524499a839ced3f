/*
 * Paints the default theme's capsule and result panel straight into images, without a window,
 * saves them and checks single pixels. Each test decodes the shipped manifest, fills a
 * ThemeSurfaceView with the theme, the surface and a content painter, and hands it to
 * renderOnBackdrop once for the light and once for the dark backdrop. pointColour then reads the
 * picture back in the same point coordinates the surface was placed in. Both sides rely on the
 * shared margin and ratio.
 */
#include "overlay/ThemeWaveformView.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeJsonCoding.h"
#include "theme/ThemeSurfaceView.h"

#include <QDir>
#include <QFile>
#include <QPainter>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

ThemeDefinition shippedDefaultTheme()
{
    QFile file(QDir(sourceDir()).filePath(QStringLiteral("resources/Themes/default/manifest.json")));
    // A function that returns a value cannot use ASSERT_TRUE, so a missing manifest is recorded as
    // a failure here and the decoding still runs, on empty data.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return themeJson::decode<ThemeDefinition>(file.readAll());
}

QString surfaceScreenshotPath(const QString &name)
{
    const QString folder = QDir(buildDir()).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(name + QStringLiteral(".png"));
}

struct Backdrop {
    const char *name;
    QColor colour;
};

const Backdrop kBackdrops[] = {{"light", QColor(236, 236, 236)}, {"dark", QColor(30, 30, 32)}};
constexpr int kMargin = 24;
constexpr qreal kRatio = 2;

// The surface on a plain desktop-coloured backdrop, saved at twice the point size.
QImage renderOnBackdrop(const ThemeSurfaceView &view, QSizeF size, const Backdrop &backdrop, const QString &name)
{
    // The margin is added on both sides before scaling: the 320 by 120 panel gives (320 + 48) * 2
    // = 736 by (120 + 48) * 2 = 336 pixels.
    QImage image((QSizeF(size.width() + 2 * kMargin, size.height() + 2 * kMargin) * kRatio).toSize(),
                 QImage::Format_ARGB32_Premultiplied);
    // Must come before the painter is created. The painter then works in points, and the same
    // rectangles fill twice as many pixels each way.
    image.setDevicePixelRatio(kRatio);
    image.fill(backdrop.colour);
    QPainter painter(&image);
    view.paint(painter, QRectF(QPointF(kMargin, kMargin), size));
    // Ends the painting before the image is saved and returned.
    painter.end();
    EXPECT_TRUE(image.save(surfaceScreenshotPath(name))) << name.toStdString();
    return image;
}

QColor pointColour(const QImage &image, QPointF point)
{
    // pixelColor counts device pixels, so a point is scaled first: (24.5, 24.5) reads pixel (49,
    // 49).
    return image.pixelColor((point * kRatio).toPoint());
}

TEST(ThemeSurfaceScreens, DefaultCapsuleWithProgressAndWaveform)
{
    ThemeSurfaceView view;
    view.theme = shippedDefaultTheme();
    view.surface = view.theme.capsule;
    ThemeSurfaceProgress progress;
    progress.fraction = 0.4;
    progress.color = themeColor::toQColor(themeColor::resolvedColor(view.theme.feedback.progress, view.theme));
    view.progress = progress;
    const QColor bars = themeColor::toQColor(themeColor::resolvedColor(view.theme.waveform.color, view.theme));
    // Holds the view and the bar colour by reference; both live until the end of the test, past
    // each call of paint.
    view.content = [&](QPainter &painter, const QRectF &area) {
        ThemeWaveformView::paint(painter, area, view.theme.waveform, bars, 0.2f, {0.05f, 0.2f, 0.31f, 0.12f, 0.4f, 0.02f});
    };
    const QSizeF size(view.theme.capsuleSize.width, view.theme.capsuleSize.height);
    const QColor background = themeColor::toQColor(themeColor::resolvedColor(view.theme.capsule.background.color, view.theme));
    for (const Backdrop &backdrop : kBackdrops) {
        const QImage image =
            renderOnBackdrop(view, size, backdrop, QStringLiteral("theme-capsule-default-") + QLatin1String(backdrop.name));
        // Past the progress and beside the bars the surface shows its own colour over the backdrop.
        const QColor plain = pointColour(image, QPointF(kMargin + size.width() - 6, kMargin + size.height() / 2));
        EXPECT_NE(plain, backdrop.colour);
        // Ordinary blending over the backdrop: an opaque background gives its own red, a half
        // transparent one the mean of the two. The tolerance of 0.02 is about 5 steps of 255.
        EXPECT_NEAR(plain.redF(), background.redF() * background.alphaF() + backdrop.colour.redF() * (1 - background.alphaF()),
                    0.02);
        // Eight points from the left edge lies well inside the filled 40 percent, so it must
        // differ from the unfilled right end.
        EXPECT_NE(pointColour(image, QPointF(kMargin + 8, kMargin + size.height() / 2)), plain) << "the progress fill";
        EXPECT_EQ(pointColour(image, QPointF(kMargin + 0.5, kMargin + 0.5)), backdrop.colour) << "rounded corner";
    }
}

TEST(ThemeSurfaceScreens, DefaultResultPanelWithText)
{
    ThemeSurfaceView view;
    view.theme = shippedDefaultTheme();
    view.surface = view.theme.resultPanel;
    const QColor text = themeColor::toQColor(themeColor::resolvedColor(view.theme.resultPanel.content, view.theme));
    const QFont font = themeTypography::font(ThemeTextStyleSelector::resultBody, view.theme, std::nullopt);
    view.content = [&](QPainter &painter, const QRectF &area) {
        painter.setPen(text);
        painter.setFont(font);
        painter.drawText(area, Qt::TextWordWrap,
                         QStringLiteral("Meet me at the station at half past five, and bring the tickets."));
    };
    const QSizeF size(320, 120);
    for (const Backdrop &backdrop : kBackdrops) {
        const QImage image =
            renderOnBackdrop(view, size, backdrop, QStringLiteral("theme-panel-default-") + QLatin1String(backdrop.name));
        const QColor inside = pointColour(image, QPointF(kMargin + size.width() - 4, kMargin + size.height() - 4));
        EXPECT_NE(inside, backdrop.colour);
        // Half a point to the left of the surface's rectangle, so the border is expected outside
        // the rectangle, in the margin.
        EXPECT_NE(pointColour(image, QPointF(kMargin - 0.5, kMargin + size.height() / 2)), backdrop.colour)
            << "the one-point border band";
    }
}

} // namespace
