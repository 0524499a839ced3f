// The real program on a headless desktop: a package opened with a second `talvenor FILE` brings
// the gallery forward (760 × 620) on the new card, which plays its preview; the accessibility bus
// lists a name and an Apply button per installed theme; clicking another window stops the
// preview. The gallery's New Theme opens the theme editor at its fixed width. Installed into a
// prefix, the program is what the desktop opens a package with, and a new user's gallery offers
// the themes that ship with it.
#include "support/DesktopTextApplication.h"
#include "support/DesktopTray.h"
#include "support/DesktopUserInput.h"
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
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>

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

// Each opening of the gallery puts its window at one place: the first, when the window manager
// has not yet framed it, as much as those after a close.
TEST(ThemeGalleryDesktop, TheGalleryOpensAtThePlaceItOpenedBeforeAfterItWasClosed)
{
    if (!testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    ASSERT_TRUE(settleUserInEnglish());
    QTemporaryDir folder;
    testing::LaunchedProgram program;
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh)")), kTimeoutMs))
        << program.output().toStdString();
    QTest::qWait(500);

    QList<QRect> places;
    for (const QString &name : {QStringLiteral("Harbour"), QStringLiteral("Lighthouse"), QStringLiteral("Quay")}) {
        ThemeDefinition definition = inkwellTheme();
        definition.id = name.toLower();
        definition.name = name;
        const QString package = folder.filePath(definition.id + QStringLiteral(".tlvtheme"));
        themePackage::write(definition, {}, std::nullopt, package);
        QProcess second;
        second.start(QDir(testing::buildDir()).filePath(QStringLiteral("bin/talvenor")), {package});
        ASSERT_TRUE(second.waitForFinished(kTimeoutMs));
        std::optional<QString> window;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (window = program.visibleWindowId(QSize(760, 620))).has_value(); }, kTimeoutMs))
            << program.output().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(program.processId(), QStringLiteral("label"), name).has_value(); }, kTimeoutMs))
            << testing::everythingShown(program.processId()).toStdString();
        // Once the window manager has framed and placed it (a late move would show here).
        QTest::qWait(500);
        const std::optional<QRect> place = testing::xWindowGeometry(*window);
        ASSERT_TRUE(place.has_value());
        places.append(*place);

        ASSERT_TRUE(testing::runXdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), *window}));
        ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("alt+F4")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !program.visibleWindowId(QSize(760, 620)).has_value(); }, kTimeoutMs))
            << "the gallery did not close";
    }
    EXPECT_EQ(places.at(1), places.at(0)) << "the first reopening moved the gallery";
    EXPECT_EQ(places.at(2), places.at(0));
    // Centred across the screen, as each opening of a hidden gallery asks.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_LE(std::abs(places.at(0).center().x() - screen.center().x()), 1);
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

// What the program printed; its output goes to a file, as a program it starts and leaves running
// (the desktop's opener starts the application and ends) must not lose its output when it ends.
QString runToEnd(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("output"));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(output);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return QStringLiteral("%1 did not finish").arg(program);
    if (exitCode)
        *exitCode = process.exitCode();
    QFile printed(output);
    return printed.open(QIODevice::ReadOnly) ? QString::fromUtf8(printed.readAll()).trimmed() : QString();
}

// The installed program, as a user's desktop sees it: the install refreshes the prefix's file-type
// and launcher caches; with the prefix among the desktop's data folders a package's type is the
// program's, and opening it (as a file manager does, through gio or xdg-open) reaches the running
// copy, whose gallery lands on the new card. The gallery of that new installation lists the
// themes that ship after the Default Theme.
TEST(ThemeGalleryDesktop, TheDesktopOpensAPackageWithTheInstalledProgramWhoseGalleryOffersTheShippedThemes)
{
    if (!testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    for (const QString &tool : {QStringLiteral("gio"), QStringLiteral("xdg-open"), QStringLiteral("update-mime-database"),
                                QStringLiteral("update-desktop-database")}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool.toStdString() << " is not installed (scripts/setup installs it)";
    }
    ASSERT_TRUE(settleUserInEnglish());
    QTemporaryDir root;
    const QString prefix = root.filePath(QStringLiteral("prefix"));
    int exitCode = -1;
    const QString installed =
        runToEnd(QStringLiteral("cmake"), {QStringLiteral("--install"), testing::buildDir(), QStringLiteral("--prefix"), prefix}, &exitCode);
    ASSERT_EQ(exitCode, 0) << installed.toStdString();
    QFile launcherCache(QDir(prefix).filePath(QStringLiteral("share/applications/mimeinfo.cache")));
    ASSERT_TRUE(launcherCache.open(QIODevice::ReadOnly)) << "the install did not refresh the launcher cache";
    EXPECT_TRUE(launcherCache.readAll().contains("application/x-talvenor-theme=com.mossgrin.Talvenor.desktop"));

    // Inherited by the program and by what the desktop starts: the prefix's data and programs
    // come first, nothing points back at the build.
    qunsetenv("TALVENOR_RESOURCE_DIRS");
    const QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    qputenv("XDG_DATA_DIRS", (QDir(prefix).filePath(QStringLiteral("share")) + u':' + dataDirs).toLocal8Bit());
    qputenv("PATH", (QDir(prefix).filePath(QStringLiteral("bin")) + u':' + qEnvironmentVariable("PATH")).toLocal8Bit());

    QTemporaryDir folder;
    const auto packageNamed = [&](const QString &id, const QString &name) {
        ThemeDefinition definition = inkwellTheme();
        definition.id = id;
        definition.name = name;
        const QString path = folder.filePath(id + QStringLiteral(".tlvtheme"));
        themePackage::write(definition, {}, std::nullopt, path);
        return path;
    };
    const QString harbour = packageNamed(QStringLiteral("harbour"), QStringLiteral("Harbour"));
    EXPECT_EQ(runToEnd(QStringLiteral("gio"), {QStringLiteral("info"), QStringLiteral("--attributes=standard::content-type"), harbour})
                  .section(QStringLiteral("standard::content-type:"), 1)
                  .trimmed(),
              QStringLiteral("application/x-talvenor-theme"));

    testing::LaunchedProgram program;
    program.setExecutable(QDir(prefix).filePath(QStringLiteral("bin/talvenor")));
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh)")), kTimeoutMs))
        << program.output().toStdString();
    QTest::qWait(500);

    const QString opened = runToEnd(QStringLiteral("gio"), {QStringLiteral("open"), harbour}, &exitCode);
    ASSERT_EQ(exitCode, 0) << opened.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.visibleWindow(QSize(760, 620)).has_value(); }, kTimeoutMs))
        << opened.toStdString() << program.output().toStdString() << testing::everythingShown(program.processId()).toStdString();
    std::optional<testing::ShownAccessible> card;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (card = shown(program.processId(), QStringLiteral("label"), QStringLiteral("Harbour"))).has_value(); }, kTimeoutMs))
        << testing::everythingShown(program.processId()).toStdString();
    // The gallery alone comes forward, not the main window (900 wide) as well.
    QTest::qWait(500);
    EXPECT_FALSE(windowOfWidth(program, 900).has_value()) << "the main window came forward too";

    // The shipped themes follow the Default Theme in the gallery's reading order.
    const auto cardOrder = [&] {
        QList<testing::ShownAccessible> names;
        for (const testing::ShownAccessible &object : testing::shownAccessibles(program.processId(), testing::ShownFilter::Everything)) {
            if (object.role == QStringLiteral("label")
                && QStringList{QStringLiteral("Default Theme"), QStringLiteral("Cinder"), QStringLiteral("Fern"),
                               QStringLiteral("Frost"), QStringLiteral("Graphite")}
                       .contains(object.name))
                names.append(object);
        }
        // By rows (a card's name sits a few pixels higher or lower with its text), then left to right.
        const auto row = [](const testing::ShownAccessible &name) { return (name.frame.top() + 20) / 40; };
        std::sort(names.begin(), names.end(), [&](const auto &a, const auto &b) {
            return std::pair(row(a), a.frame.left()) < std::pair(row(b), b.frame.left());
        });
        QStringList order;
        for (const testing::ShownAccessible &name : names)
            order.append(name.name + QStringLiteral("@%1,%2").arg(name.frame.left()).arg(name.frame.top()));
        return order;
    };
    const QStringList order = cardOrder();
    ASSERT_EQ(order.size(), 5) << order.join(u',').toStdString() << testing::everythingShown(program.processId()).toStdString();
    EXPECT_TRUE(order.front().startsWith(QStringLiteral("Default Theme@"))) << order.join(u' ').toStdString();

    // xdg-open goes the same way.
    const QString lighthouse = packageNamed(QStringLiteral("lighthouse"), QStringLiteral("Lighthouse"));
    const QString xdgOpened = runToEnd(QStringLiteral("xdg-open"), {lighthouse}, &exitCode);
    ASSERT_EQ(exitCode, 0) << xdgOpened.toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shown(program.processId(), QStringLiteral("label"), QStringLiteral("Lighthouse")).has_value(); }, kTimeoutMs))
        << testing::everythingShown(program.processId()).toStdString();
}

} // namespace
} // namespace talvenor
