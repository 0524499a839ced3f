// The real program on a headless desktop: a package opened with a second `talvenor FILE` brings
// the gallery forward (760 × 620) on the new card, which plays its preview; the accessibility bus
// lists a name and an Apply button per installed theme; clicking another window stops the
// preview. The gallery's New Theme opens the theme editor at its fixed width.
#include "support/DesktopTextApplication.h"
#include "support/DesktopTray.h"
#include "support/LaunchedProgram.h"
#include "support/SettledUser.h"
#include "support/ShownAccessibles.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeJsonCoding.h"
#include "theme/ThemePackage.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using testing::settleUserInEnglish;

constexpr int kTimeoutMs = 20000;

QImage grabScreen(const QRect &area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(area);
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

// The default theme under another id and name.
ThemeDefinition inkwellTheme()
{
    ThemeDefinition definition = themeJson::decode<ThemeDefinition>(
        testing::readFileBytes(testing::sourceDir() + QStringLiteral("/resources/Themes/default/manifest.json")));
    definition.id = QStringLiteral("inkwell");
    definition.name = QStringLiteral("Inkwell");
    return definition;
}

std::optional<testing::ShownAccessible> shown(qint64 processId, const QString &role, const QString &name)
{
    for (const testing::ShownAccessible &object : testing::shownAccessibles(processId)) {
        if (object.role == role && object.name == name)
            return object;
    }
    return std::nullopt;
}

TEST(ThemeGalleryDesktop, AnOpenedPackageLandsOnItsPlayingCardAndLeavingStopsIt)
{
    if (!testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    ASSERT_TRUE(settleUserInEnglish());
    QTemporaryDir folder;
    ThemeDefinition definition = inkwellTheme();
    definition.palette.primary = {0.55, 0.16, 0.08};
    const QString package = folder.filePath(QStringLiteral("inkwell.tlvtheme"));
    themePackage::write(definition, {}, std::nullopt, package);

    testing::LaunchedProgram program;
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh)")), kTimeoutMs))
        << program.output().toStdString();
    QTest::qWait(500);

    // The second start hands the file to the first and leaves.
    QProcess second;
    second.start(QDir(testing::buildDir()).filePath(QStringLiteral("bin/talvenor")), {package});
    ASSERT_TRUE(second.waitForFinished(kTimeoutMs));

    std::optional<QRect> gallery;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (gallery = program.visibleWindow(QSize(760, 620))).has_value(); }, kTimeoutMs))
        << program.output().toStdString();

    std::optional<testing::ShownAccessible> name;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (name = shown(program.processId(), QStringLiteral("label"), QStringLiteral("Inkwell"))).has_value(); },
                                kTimeoutMs));
    EXPECT_TRUE(shown(program.processId(), QStringLiteral("label"), QStringLiteral("Default Theme")).has_value());
    // One Apply button per theme not applied and one Applied button, once the cards settle.
    const auto countButtons = [&](const QString &label) {
        int count = 0;
        for (const testing::ShownAccessible &object : testing::shownAccessibles(program.processId())) {
            if (object.role == QStringLiteral("push button") && object.name == label)
                ++count;
        }
        return count;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return countButtons(QStringLiteral("Apply")) >= 1 && countButtons(QStringLiteral("Applied")) == 1; },
                                kTimeoutMs))
        << [&] {
               QStringList seen;
               for (const testing::ShownAccessible &object : testing::shownAccessibles(program.processId()))
                   seen << object.role + QStringLiteral(":") + object.name;
               return seen.join(QStringLiteral(" | ")).toStdString();
           }();

    // The card's preview area lies above its name: a click on the name plays the preview (or
    // lets it play on), and its pixels move.
    ASSERT_TRUE((name = shown(program.processId(), QStringLiteral("label"), QStringLiteral("Inkwell"))).has_value());
    const QRect preview(name->frame.left(), name->frame.top() - 12 - 104, 260, 104);
    ASSERT_TRUE(testing::clickOnScreen(name->frame.center()));
    EXPECT_GE(distinctFrames(preview, 8, 120), 2) << "the new card's preview does not move";

    // Another window takes the focus: the preview stops and stays still (the other window is
    // not over the preview, or its pixels would prove nothing).
    testing::DesktopTextApplication other;
    const QString otherWindow = other.activate();
    ASSERT_FALSE(otherWindow.isEmpty());
    const std::optional<QRect> otherFrame = testing::xWindowGeometry(otherWindow);
    ASSERT_TRUE(otherFrame.has_value());
    ASSERT_FALSE(otherFrame->intersects(preview)) << "the other window covers the preview";
    QTest::qWait(600);
    EXPECT_EQ(distinctFrames(preview, 6, 150), 1) << "the preview still moves after the gallery lost the focus";
}

// The visible window of the program that is this wide, whatever its height.
std::optional<QRect> windowOfWidth(const testing::LaunchedProgram &program, int width)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                             QString::number(program.processId())});
    if (!search.waitForFinished(kTimeoutMs))
        return std::nullopt;
    for (const QString &window : QString::fromUtf8(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const std::optional<QRect> geometry = testing::xWindowGeometry(window);
        if (geometry && geometry->width() == width)
            return geometry;
    }
    return std::nullopt;
}

TEST(ThemeGalleryDesktop, NewThemeOpensTheEditorAtItsFixedWidth)
{
    if (!testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    ASSERT_TRUE(settleUserInEnglish());
    QTemporaryDir folder;
    ThemeDefinition definition = inkwellTheme();
    const QString package = folder.filePath(QStringLiteral("inkwell.tlvtheme"));
    themePackage::write(definition, {}, std::nullopt, package);

    testing::LaunchedProgram program;
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh)")), kTimeoutMs))
        << program.output().toStdString();
    QTest::qWait(500);
    // An opened package brings the gallery forward.
    QProcess second;
    second.start(QDir(testing::buildDir()).filePath(QStringLiteral("bin/talvenor")), {package});
    ASSERT_TRUE(second.waitForFinished(kTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.visibleWindow(QSize(760, 620)).has_value(); }, kTimeoutMs))
        << program.output().toStdString();

    std::optional<testing::ShownAccessible> newTheme;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (newTheme = shown(program.processId(), QStringLiteral("push button"), QStringLiteral("New Theme"))).has_value(); },
        kTimeoutMs));
    ASSERT_TRUE(testing::clickOnScreen(newTheme->frame.center()));

    std::optional<QRect> editor;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = windowOfWidth(program, 1272)).has_value(); }, kTimeoutMs))
        << program.output().toStdString();
    EXPECT_GE(editor->height(), 620);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shown(program.processId(), QStringLiteral("frame"), QStringLiteral("Theme Editor")).has_value(); },
        kTimeoutMs));
    EXPECT_TRUE(shown(program.processId(), QStringLiteral("push button"), QStringLiteral("Theme Information")).has_value());
}

} // namespace
} // namespace talvenor
