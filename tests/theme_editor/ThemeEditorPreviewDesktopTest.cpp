// The real program on a headless desktop, its theme editor opened from the gallery's New Theme:
// a click on the completed capsule's text in the preview column selects the capsule text (the
// object list's label names it) and outlines it; a right click there lists the capsule text and
// the capsule; Preview sets the recording capsules' waveforms moving, and another window taking
// the focus stops them. Holding the compare control shows the saved version's badge. A theme's
// images show in all twelve cells, and its capsule image dragged moves in every capsule cell;
// Ctrl+Z or Escape during the drag drops it, and Ctrl+Z while comparing changes nothing.
#include "support/DesktopTextApplication.h"
#include "support/DesktopTray.h"
#include "support/DesktopUserInput.h"
#include "support/LaunchedProgram.h"
#include "support/PixelCounts.h"
#include "support/SettledUser.h"
#include "support/ShownAccessibles.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeJsonCoding.h"
#include "theme/ThemePackage.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using testing::settleUserInEnglish;

// A user who has made themes before: the editor proposes this author for a new one.
QList<testing::PreferenceWrite> madeThemesBefore()
{
    return {{QStringLiteral("Talvenor.lastThemeAuthor"), QStringLiteral("Ada")}};
}

constexpr int kTimeoutMs = 20000;

QImage grabScreen(const QRect &area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(area);
}

// Pixels of the fixture image's saturated stripes.
bool isStriped(QColor pixel)
{
    return pixel.hsvSaturation() >= 150 && pixel.value() >= 150;
}

int redPixels(const QImage &image)
{
    return testing::countPixelsWhere(image, [](QColor pixel) {
        const int hue = pixel.hsvHue();
        return pixel.hsvSaturation() >= 150 && (hue <= 15 || hue >= 345);
    });
}

// Whether the area holds the fixture image: saturated pixels of at least half the hue circle, which
// no single-coloured symbol or button has.
bool holdsTheImage(const QImage &image)
{
    QSet<int> hues;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (isStriped(pixel))
                hues.insert(pixel.hsvHue() / 30);
        }
    }
    return hues.size() >= 6;
}

// The image's places in a grid of panels: the runs of rows holding striped pixels (gaps of a few
// rows between panels), and in each run the left and right halves that hold the image.
QList<QRect> stripedRowsAndColumns(const QImage &image)
{
    const int half = image.width() / 2;
    QList<QRect> found;
    int runStart = -1;
    int lastStriped = -100;
    const auto closeRun = [&](int end) {
        for (int side = 0; side < 2; ++side) {
            const QRect area(side * half, runStart, half, end - runStart + 1);
            if (holdsTheImage(image.copy(area)))
                found << area;
        }
    };
    for (int y = 0; y < image.height(); ++y) {
        bool rowStriped = false;
        for (int x = 0; x < image.width() && !rowStriped; ++x)
            rowStriped = isStriped(image.pixelColor(x, y));
        if (!rowStriped)
            continue;
        if (y - lastStriped > 6) {
            if (runStart >= 0)
                closeRun(lastStriped);
            runStart = y;
        }
        lastStriped = y;
    }
    if (runStart >= 0)
        closeRun(lastStriped);
    return found;
}

int distinctFrames(const QRect &area, int count, int spacingMs)
{
    QList<QImage> distinct;
    for (int index = 0; index < count; ++index) {
        const QImage frame = grabScreen(area);
        if (!distinct.contains(frame))
            distinct << frame;
        QTest::qWait(spacingMs);
    }
    return int(distinct.size());
}

std::optional<testing::ShownAccessible> shown(qint64 processId, const QString &role, const QString &name)
{
    for (const testing::ShownAccessible &object : testing::shownAccessibles(processId)) {
        if ((role.isEmpty() || object.role == role) && object.name == name)
            return object;
    }
    return std::nullopt;
}

// A shown window of the program whose top left corner lies at the point (a menu popped up there).
std::optional<QRect> menuAt(const testing::LaunchedProgram &program, QPoint point)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                             QString::number(program.processId())});
    if (!search.waitForFinished(kTimeoutMs))
        return std::nullopt;
    for (const QString &window : QString::fromUtf8(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const std::optional<QRect> geometry = testing::xWindowGeometry(window);
        if (geometry && (geometry->topLeft() - point).manhattanLength() <= 12 && geometry->width() < 600)
            return geometry;
    }
    return std::nullopt;
}

TEST(ThemeEditorPreviewDesktop, PointingSelectsAndListsAndPreviewMovesTheWaveformsUntilAnotherWindowIsActive)
{
    if (!testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    ASSERT_TRUE(settleUserInEnglish(madeThemesBefore()));
    QTemporaryDir folder;
    ThemeDefinition definition = themeJson::decode<ThemeDefinition>(
        testing::readFileBytes(testing::sourceDir() + QStringLiteral("/resources/Themes/default/manifest.json")));
    definition.id = QStringLiteral("inkwell");
    definition.name = QStringLiteral("Inkwell");
    const QString package = folder.filePath(QStringLiteral("inkwell.tlvtheme"));
    themePackage::write(definition, {}, std::nullopt, package);

    testing::LaunchedProgram program;
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh)")), kTimeoutMs))
        << program.output().toStdString();
    QTest::qWait(500);
    QProcess second;
    second.start(QDir(testing::buildDir()).filePath(QStringLiteral("bin/talvenor")), {package});
    ASSERT_TRUE(second.waitForFinished(kTimeoutMs));
    std::optional<testing::ShownAccessible> newTheme;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (newTheme = shown(program.processId(), QStringLiteral("push button"), QStringLiteral("New Theme"))).has_value(); },
        kTimeoutMs))
        << program.output().toStdString();
    ASSERT_TRUE(testing::clickOnScreen(newTheme->frame.center()));

    // The capsule grid lies under its title: the cells stand where the canvas puts them.
    std::optional<testing::ShownAccessible> title;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (title = shown(program.processId(), QStringLiteral("label"), QStringLiteral("Capsule States"))).has_value(); },
        kTimeoutMs))
        << program.output().toStdString();
    QTest::qWait(500);
    // The default capsule's cells stand two to a row (the widest, with the microphone and the
    // queue badge, leaves no room for four): recording and recording + queue, then processing
    // and completed.
    const QPoint origin = title->frame.topLeft();
    const QPoint completedText = origin + QPoint(533, 126);
    const QRect completedCapsule(origin + QPoint(424, 108), QSize(200, 36));
    const QRect recordingWaveform(origin + QPoint(15, 49), QSize(172, 20));

    const QImage before = grabScreen(completedCapsule.adjusted(-4, -4, 4, 4));
    ASSERT_TRUE(testing::clickOnScreen(completedText));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(program.processId(), {}, QStringLiteral("Capsule / Text")).has_value(); },
                                kTimeoutMs))
        << "the object list does not name the capsule text";
    QTest::qWait(300);
    EXPECT_NE(grabScreen(completedCapsule.adjusted(-4, -4, 4, 4)), before) << "no outline appeared";

    // The menu opens at the pointer with one row per object under it, best first: the capsule
    // text, then the capsule, which the second row selects.
    ASSERT_TRUE(testing::clickAt(completedText, 3));
    std::optional<QRect> menu;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (menu = menuAt(program, completedText)).has_value(); }, kTimeoutMs))
        << "no menu at the pointer";
    if (menu) {
        EXPECT_GE(menu->height(), 30);
        ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"),
                                         QStringLiteral("Return")}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown(program.processId(), {}, QStringLiteral("Capsule")).has_value(); },
                                    kTimeoutMs))
            << "the menu's second row did not select the capsule";
    }
    QTest::qWait(300);

    // Holding the compare control shows the saved version's badge; letting go takes it away.
    std::optional<testing::ShownAccessible> compare;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (compare = shown(program.processId(), {}, QStringLiteral("Compare with Saved Version"))).has_value(); },
        kTimeoutMs));
    EXPECT_FALSE(shown(program.processId(), QStringLiteral("label"), QStringLiteral("Saved Version")).has_value());
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("mousemove"), QString::number(compare->frame.center().x()),
                                     QString::number(compare->frame.center().y()), QStringLiteral("mousedown"),
                                     QStringLiteral("1")}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shown(program.processId(), QStringLiteral("label"), QStringLiteral("Saved Version")).has_value(); },
        kTimeoutMs))
        << "no badge while comparing";
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !shown(program.processId(), QStringLiteral("label"), QStringLiteral("Saved Version")).has_value(); },
        kTimeoutMs))
        << "the badge stays after the control was let go";

    // Still at rest, then moving within half a second of Preview.
    EXPECT_EQ(distinctFrames(recordingWaveform, 4, 100), 1) << "the waveform moves before Preview";
    std::optional<testing::ShownAccessible> preview;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (preview = shown(program.processId(), {}, QStringLiteral("Preview"))).has_value(); }, kTimeoutMs));
    ASSERT_TRUE(testing::clickOnScreen(preview->frame.center()));
    EXPECT_GE(distinctFrames(recordingWaveform, 5, 100), 2) << "the waveform does not move while the sample plays";

    testing::DesktopTextApplication other;
    const QString otherWindow = other.activate();
    ASSERT_FALSE(otherWindow.isEmpty());
    std::optional<QRect> otherFrame = testing::xWindowGeometry(otherWindow);
    ASSERT_TRUE(otherFrame.has_value());
    // Out of the way, at the bottom of the screen below the grids.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("windowmove"), otherWindow, QStringLiteral("0"),
                                     QString::number(screen.height() - otherFrame->height() - 10)}));
    QTest::qWait(300);
    otherFrame = testing::xWindowGeometry(otherWindow);
    ASSERT_TRUE(otherFrame.has_value());
    ASSERT_FALSE(otherFrame->intersects(recordingWaveform)) << "the other window covers the waveform";
    QTest::qWait(600);
    EXPECT_EQ(distinctFrames(recordingWaveform, 6, 120), 1) << "the waveform still moves after the editor lost the focus";
}

// A 120 × 40 picture of coloured stripes: a moved image shows in its pixels.
QByteArray stripedPng()
{
    QImage image(120, 40, QImage::Format_ARGB32);
    for (int x = 0; x < image.width(); ++x) {
        const QColor colour = QColor::fromHsv((x * 3) % 360, 200, 230);
        for (int y = 0; y < image.height(); ++y)
            image.setPixelColor(x, y, colour);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(ThemeEditorPreviewDesktop, DraggingTheCapsuleImageMovesItInEveryCellCtrlZOrEscapePutsItBackAndComparingKeepsIt)
{
    if (!testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    ASSERT_TRUE(settleUserInEnglish(madeThemesBefore()));
    QTemporaryDir folder;
    ThemeDefinition definition = themeJson::decode<ThemeDefinition>(
        testing::readFileBytes(testing::sourceDir() + QStringLiteral("/resources/Themes/default/manifest.json")));
    definition.id = QStringLiteral("stripes");
    definition.name = QStringLiteral("Stripes");
    definition.capsule.background.kind = ThemeLayerKind::image;
    definition.capsule.background.asset = ThemeAssetRole::capsuleBackground;
    definition.capsule.background.clipsToShape = false;
    definition.resultPanel.background.kind = ThemeLayerKind::image;
    definition.resultPanel.background.asset = ThemeAssetRole::panelBackground;
    const QString package = folder.filePath(QStringLiteral("stripes.tlvtheme"));
    themePackage::write(definition,
                        {{ThemeAssetRole::capsuleBackground, stripedPng()}, {ThemeAssetRole::panelBackground, stripedPng()}},
                        std::nullopt, package);

    testing::LaunchedProgram program;
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh)")), kTimeoutMs))
        << program.output().toStdString();
    QTest::qWait(500);
    QProcess second;
    second.start(QDir(testing::buildDir()).filePath(QStringLiteral("bin/talvenor")), {package});
    ASSERT_TRUE(second.waitForFinished(kTimeoutMs));
    std::optional<testing::ShownAccessible> newTheme;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (newTheme = shown(program.processId(), QStringLiteral("push button"), QStringLiteral("New Theme"))).has_value(); },
        kTimeoutMs))
        << program.output().toStdString();
    ASSERT_TRUE(testing::clickOnScreen(newTheme->frame.center()));

    // The library's themes from the open button's menu by name: the four that ship and the
    // default theme, then Stripes.
    std::optional<testing::ShownAccessible> open;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (open = shown(program.processId(), {}, QStringLiteral("Open Theme…"))).has_value(); }, kTimeoutMs));
    ASSERT_TRUE(testing::clickAt(open->frame.center(), 3));
    QTest::qWait(500);
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                                     QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                                     QStringLiteral("Return")}));
    std::optional<testing::ShownAccessible> title;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (title = shown(program.processId(), QStringLiteral("label"), QStringLiteral("Capsule States"))).has_value(); },
        kTimeoutMs));
    QTest::qWait(800);

    // A strip of the image's top rows in each capsule cell, clear of texts and waveforms.
    const QPoint origin = title->frame.topLeft();
    const QPoint capsules[] = {{1, 42}, {463, 42}, {1, 110}, {424, 110}, {1, 178}, {463, 178}, {1, 246}, {424, 246}};
    const auto strip = [&](QPoint capsule, int shift) {
        return grabScreen(QRect(origin + capsule + QPoint(45 + shift, 1), QSize(60, 4)));
    };
    QList<QImage> before;
    for (const QPoint &capsule : capsules)
        before << strip(capsule, 0);
    // The theme's image shows in every cell: in each capsule's strip, and in each of the result
    // grid's two rows of two panels.
    // (The last cell, the transcribing capsule under the pointer, is covered by the theme's red
    // cancel fill.)
    for (int index = 0; index < 7; ++index) {
        EXPECT_TRUE(holdsTheImage(grabScreen(QRect(origin + capsules[index], QSize(200, 36)))))
            << "capsule cell " << index;
    }
    EXPECT_GE(redPixels(grabScreen(QRect(origin + capsules[7], QSize(200, 36)))), 2000) << "no cancel fill";
    std::optional<testing::ShownAccessible> resultTitle;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return (resultTitle = shown(program.processId(), QStringLiteral("label"), QStringLiteral("Result Panel States")))
                .has_value();
        },
        kTimeoutMs));
    const QRect resultGrid(resultTitle->frame.bottomLeft(), QSize(840, 640));
    const QList<QRect> panels = stripedRowsAndColumns(grabScreen(resultGrid));
    EXPECT_EQ(panels.size(), 4) << "the image shows in " << panels.size() << " result panels";

    // Pressing the image selects it and moves it at once: 40 points to the right.
    const QPoint grip = origin + QPoint(101, 60);
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y()),
                                     QStringLiteral("mousedown"), QStringLiteral("1")}));
    for (int step = 1; step <= 4; ++step) {
        ASSERT_TRUE(testing::runXdotool({QStringLiteral("mousemove"), QString::number(grip.x() + step * 10),
                                         QString::number(grip.y())}));
        QTest::qWait(60);
    }
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QTest::qWait(500);
    // The selected cell carries the outline and handles, and the processing cell's progress fill
    // (masked by the image, revealed from a fixed edge) covers the strip; every other cell shows
    // the image moved.
    for (int index = 1; index < 8; ++index) {
        if (index == 2)
            continue;
        SCOPED_TRACE(index);
        EXPECT_EQ(strip(capsules[index], 40), before[index]) << "the image did not move 40 points";
    }

    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")}));
    QTest::qWait(500);
    for (int index = 1; index < 8; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(strip(capsules[index], 0), before[index]) << "Ctrl+Z did not put the image back";
    }

    // Escape in the middle of a drag puts it back at once.
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y()),
                                     QStringLiteral("mousedown"), QStringLiteral("1")}));
    for (int step = 1; step <= 3; ++step) {
        ASSERT_TRUE(testing::runXdotool({QStringLiteral("mousemove"), QString::number(grip.x() + step * 10),
                                         QString::number(grip.y())}));
        QTest::qWait(60);
    }
    QTest::qWait(300);
    EXPECT_EQ(strip(capsules[3], 30), before[3]) << "the drag did not move the image";
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QTest::qWait(500);
    for (int index = 1; index < 8; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(strip(capsules[index], 0), before[index]) << "Escape did not put the image back";
    }

    // Ctrl+Z in the middle of a drag drops it too, and undoes nothing besides: the release after
    // it leaves the image where the press found it.
    const auto dragBy = [&](int distance, bool release) {
        ASSERT_TRUE(testing::runXdotool({QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y()),
                                         QStringLiteral("mousedown"), QStringLiteral("1")}));
        for (int step = 1; step <= distance / 10; ++step) {
            ASSERT_TRUE(testing::runXdotool({QStringLiteral("mousemove"), QString::number(grip.x() + step * 10),
                                             QString::number(grip.y())}));
            QTest::qWait(60);
        }
        QTest::qWait(300);
        if (release) {
            ASSERT_TRUE(testing::runXdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        }
    };
    ASSERT_NO_FATAL_FAILURE(dragBy(30, false));
    EXPECT_EQ(strip(capsules[3], 30), before[3]) << "the drag did not move the image";
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")}));
    QTest::qWait(300);
    EXPECT_EQ(strip(capsules[3], 0), before[3]) << "Ctrl+Z did not drop the drag";
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QTest::qWait(500);
    for (int index = 1; index < 8; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(strip(capsules[index], 0), before[index]) << "the dropped drag left the image moved";
    }

    // While the compare control is held, Ctrl+Z changes nothing: the moved image is still moved
    // once it is let go, and the next Ctrl+Z puts it back.
    ASSERT_NO_FATAL_FAILURE(dragBy(40, true));
    QTest::qWait(300);
    ASSERT_EQ(strip(capsules[3], 40), before[3]) << "the drag did not move the image";
    std::optional<testing::ShownAccessible> compare;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (compare = shown(program.processId(), {}, QStringLiteral("Compare with Saved Version"))).has_value(); },
        kTimeoutMs));
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("mousemove"), QString::number(compare->frame.center().x()),
                                     QString::number(compare->frame.center().y()), QStringLiteral("mousedown"),
                                     QStringLiteral("1")}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shown(program.processId(), QStringLiteral("label"), QStringLiteral("Saved Version")).has_value(); },
        kTimeoutMs));
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")}));
    QTest::qWait(300);
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !shown(program.processId(), QStringLiteral("label"), QStringLiteral("Saved Version")).has_value(); },
        kTimeoutMs));
    QTest::qWait(500);
    EXPECT_EQ(strip(capsules[3], 40), before[3]) << "Ctrl+Z undid the drag while comparing";
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")}));
    QTest::qWait(500);
    EXPECT_EQ(strip(capsules[3], 0), before[3]) << "Ctrl+Z after comparing did not undo the drag";
}

} // namespace
} // namespace talvenor
