#include "theme/ThemeImageRefinement.h"
#include "theme/ThemeLayerView.h"
#include "theme/ThemePackage.h"
#include "theme/ThemeSurfaceWidget.h"
#include "ThemeTestFiles.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace talvenor;

namespace {

ThemeSurfaceView progressSurface(bool reduceMotion)
{
    ThemeSurfaceView view;
    view.theme.palette.primary = {1, 0, 0};
    view.surface.cornerRadius = 8;
    view.surface.borderEnabled = true;
    view.surface.borderWidth = 2;
    ThemeSurfaceProgress progress;
    progress.color = Qt::blue;
    progress.reduceMotion = reduceMotion;
    view.progress = progress;
    return view;
}

TEST(ThemeSurfaceWidget, EasesProgressOutUnlessMotionIsReduced)
{
    ThemeSurfaceWidget easing;
    easing.setSurface(progressSurface(false), {200, 40});
    EXPECT_EQ(easing.size(), QSize(204, 44)) << "room for the border band";
    easing.setProgressFraction(0.8);
    EXPECT_LT(easing.shownProgressFraction(), 0.8);
    QTest::qWait(60);
    const double partWay = easing.shownProgressFraction();
    EXPECT_GT(partWay, 0.4) << "ease-out covers most of the way early";
    EXPECT_LT(partWay, 0.8);
    EXPECT_TRUE(QTest::qWaitFor([&] { return easing.shownProgressFraction() == 0.8; }, 1000));

    ThemeSurfaceWidget still;
    still.setSurface(progressSurface(true), {200, 40});
    still.setProgressFraction(0.8);
    EXPECT_EQ(still.shownProgressFraction(), 0.8);
}

// The surface is kept as an image between paints; each change must still reach the screen.
TEST(ThemeSurfaceWidget, RepaintsEveryChangeOfWhatItDraws)
{
    const auto drawn = [](const ThemeSurfaceView &view, double fraction) {
        ThemeSurfaceWidget fresh;
        fresh.setSurface(view, {200, 40});
        fresh.setProgressFraction(fraction);
        return fresh.grab().toImage();
    };
    ThemeSurfaceView other = progressSurface(true);
    other.theme.palette.primary = {0, 1, 0};
    other.progress->color = Qt::yellow;

    ThemeSurfaceWidget widget;
    widget.setSurface(progressSurface(true), {200, 40});
    const QImage empty = widget.grab().toImage();
    EXPECT_EQ(widget.grab().toImage(), empty) << "an unchanged surface draws the same";

    widget.setProgressFraction(0.8);
    const QImage filled = widget.grab().toImage();
    EXPECT_NE(filled, empty);
    EXPECT_EQ(filled, drawn(progressSurface(true), 0.8));

    widget.setSurface(other, {200, 40});
    widget.setProgressFraction(0.5);
    EXPECT_EQ(widget.grab().toImage(), drawn(other, 0.5));

    ThemeSurfaceWidget easing;
    easing.setSurface(progressSurface(false), {200, 40});
    easing.setProgressFraction(0.8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return easing.shownProgressFraction() == 0.8; }, 1000));
    EXPECT_EQ(easing.grab().toImage(), filled) << "the eased fill ends where the immediate one is";
}

// A surface handed again with nothing it draws changed (another part of the theme edited, as on
// each step of an editor drag of an image it does not show) keeps its drawing and repaints
// nothing, while a change of what it draws still repaints it.
TEST(ThemeSurfaceWidget, KeepsItsDrawingWhileOnlyWhatItDoesNotDrawChanges)
{
    struct PaintCount final : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } count;
    ThemeSurfaceWidget widget;
    widget.setSurface(progressSurface(true), {200, 40});
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    widget.installEventFilter(&count);

    ThemeSurfaceView elsewhere = progressSurface(true);
    elsewhere.theme.resultPanel.cornerRadius += 6;
    elsewhere.theme.capsule.background.offset = {30, 0};
    widget.setSurface(elsewhere, {200, 40});
    QTest::qWait(50);
    EXPECT_EQ(count.paints, 0) << "an edit the surface does not draw repainted it";

    ThemeSurfaceView recoloured = progressSurface(true);
    recoloured.theme.palette.primary = {0, 1, 0};
    widget.setSurface(recoloured, {200, 40});
    EXPECT_TRUE(QTest::qWaitFor([&] { return count.paints > 0; }, 1000)) << "a new colour was not painted";
    ThemeSurfaceWidget fresh;
    fresh.setSurface(recoloured, {200, 40});
    EXPECT_EQ(widget.grab().toImage(), fresh.grab().toImage());
}

TEST(ThemeSurfaceWidget, ShapeSitsInsideTheRoomForTheBorder)
{
    ThemeSurfaceWidget widget;
    widget.setSurface(progressSurface(true), {200, 40});
    EXPECT_EQ(widget.surfaceRect(), QRectF(2, 2, 200, 40));
    const QPainterPath shape = widget.drawnShape();
    EXPECT_TRUE(shape.contains(QPointF(1, 22)));
    EXPECT_TRUE(shape.contains(QPointF(100, 22)));
    EXPECT_FALSE(shape.contains(QPointF(0.5, 0.5)));
}

TEST(ThemeSurfaceWidget, ResamplesItsImagesForTheScreenAfterAMoment)
{
    ThemeSurfaceView view = progressSurface(true);
    view.surface.background = {ThemeLayerKind::image, {}, ThemeAssetRole::capsuleBackground, 0.75, {}, true, false};
    const QByteArray png = talvenor::testing::pngImage(64, 32, QColor(10, 200, 30));
    view.assets = {{ThemeAssetRole::capsuleBackground, png}};
    ThemeSurfaceWidget widget;
    widget.setSurface(view, {200, 40});
    widget.show();
    const double ratio = widget.devicePixelRatioF();
    QTest::qWait(60);
    EXPECT_FALSE(themeImageRefinement::cachedRefinedImage(png, 0.75, ratio)) << "still within the quiet moment";
    EXPECT_TRUE(QTest::qWaitFor([&] { return themeImageRefinement::cachedRefinedImage(png, 0.75, ratio).has_value(); },
                                3000));
}

// The image caches name bytes by their buffer, never reading them on a paint: bytes changed
// after they were drawn, in an array of their own or in storage the array does not own, are
// decoded afresh rather than shown as they were.
TEST(ThemeDecodedImages, ChangedBytesAreNeverShownAsTheyWere)
{
    const QColor green(10, 200, 30);
    const QColor red(220, 20, 30);
    const QByteArray greenPng = talvenor::testing::pngImage(8, 8, green);
    const QByteArray redPng = talvenor::testing::pngImage(8, 8, red);
    ASSERT_EQ(greenPng.size(), redPng.size());

    QByteArray owned = greenPng;
    EXPECT_EQ(themeDecodedImage(owned).pixelColor(4, 4), green);
    owned.replace(0, owned.size(), redPng);
    EXPECT_EQ(themeDecodedImage(owned).pixelColor(4, 4), red);
    EXPECT_EQ(themeDecodedImage(greenPng).pixelColor(4, 4), green);

    QByteArray storage = greenPng;
    storage.detach();
    const QByteArray raw = QByteArray::fromRawData(storage.constData(), storage.size());
    EXPECT_EQ(themeDecodedImage(raw).pixelColor(4, 4), green);
    std::copy(redPng.begin(), redPng.end(), storage.begin());
    ASSERT_EQ(raw.constData(), storage.constData());
    EXPECT_EQ(themeDecodedImage(raw).pixelColor(4, 4), red);
}

// A large image is decoded on a worker: the surface draws at once without it and again, with it,
// once its pixels are there.
TEST(ThemeSurfaceWidget, DrawsALargeImageOnceAWorkerHasDecodedIt)
{
    ThemeSurfaceView view = progressSurface(true);
    view.surface.background = {ThemeLayerKind::image, {}, ThemeAssetRole::capsuleBackground, 1, {}, true, false};
    const QByteArray png = talvenor::testing::pngImage(1000, 1000, QColor(10, 200, 30));
    view.assets = {{ThemeAssetRole::capsuleBackground, png}};
    ThemeSurfaceWidget widget;
    widget.setSurface(view, {200, 40});
    widget.show();
    const auto centre = [&] {
        return widget.grab().toImage().pixelColor((widget.surfaceRect().center() * widget.devicePixelRatioF()).toPoint());
    };
    const QColor green(10, 200, 30);
    EXPECT_NE(centre(), green) << "the first frame waited for the decode";
    EXPECT_TRUE(QTest::qWaitFor([&] { return centre() == green; }, 5000));
    EXPECT_TRUE(themeHasDecodedImage(png));
}

// An image an installed theme names in its package is read on a worker: the first frame does not
// wait for the file, and the image shows once it has been read and checked.
TEST(ThemeSurfaceWidget, DrawsAnImageNamedInAPackageOnceAWorkerHasReadIt)
{
    ThemeRecord record = talvenor::testing::maximalThemeRecord();
    const QColor green(12, 201, 33);
    record.assets[ThemeAssetRole::capsuleBackground] = talvenor::testing::pngImage(190, 44, green);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("theme.tlvtheme"));
    themePackage::write(record.definition, record.assets, record.fontAsset, path);

    ThemeSurfaceView view = progressSurface(true);
    view.surface.background = {ThemeLayerKind::image, {}, ThemeAssetRole::capsuleBackground, 1, {}, true, false};
    view.assets = themePackage::read(path).assets;
    ThemeSurfaceWidget widget;
    widget.setSurface(view, {190, 44});
    widget.show();
    const auto centre = [&] {
        return widget.grab().toImage().pixelColor((widget.surfaceRect().center() * widget.devicePixelRatioF()).toPoint());
    };
    EXPECT_NE(centre(), green) << "the first frame waited for the package";
    EXPECT_TRUE(QTest::qWaitFor([&] { return centre() == green; }, 5000));
}

} // namespace
