// The real program on a headless desktop: in the theme editor's global inspector, the Primary
// well opens the colour dialog, driven over the accessibility bus; its colour reaches the palette
// and every primary-coloured area of the preview column, and one Ctrl+Z takes it back. The
// capsule text's role and opacity repaint its text in the previews. The font list shows a font placed in the user's font folder, and
// choosing it asks before the font is embedded.
#include "ThemeTestFonts.h"
#include "support/DesktopTextApplication.h"
#include "support/DesktopUserInput.h"
#include "support/LaunchedProgram.h"
#include "support/PixelCounts.h"
#include "support/SettledUser.h"
#include "support/ShownAccessibles.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeJsonCoding.h"
#include "theme/ThemePackage.h"

#include <QDir>
#include <QFile>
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
using testing::everythingShown;

constexpr int kTimeoutMs = 20000;

QImage grabScreen(const QRect &area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(area);
}

QColor pixelAt(QPoint point)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixelColor(0, 0);
}

// Pixels of the area within a small distance of the colour on each channel.
int pixelsNear(const QRect &area, QColor colour)
{
    return testing::pixelsNear(QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(area), colour, 12);
}

std::optional<testing::ShownAccessible> shown(qint64 processId, const QString &role, const QString &name)
{
    for (const testing::ShownAccessible &object : testing::shownAccessibles(processId)) {
        if (object.role == role && object.name == name)
            return object;
    }
    return std::nullopt;
}

std::optional<testing::ShownAccessible> waitShown(qint64 processId, const QString &role, const QString &name)
{
    std::optional<testing::ShownAccessible> found;
    if (!QTest::qWaitFor([&] { return (found = shown(processId, role, name)).has_value(); }, kTimeoutMs))
        return std::nullopt;
    return found;
}

// The program past onboarding with its editor open on an untitled theme, through the gallery's
// New Theme (the gallery comes forward for an opened package).
class EditorOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        ASSERT_TRUE(settleUserInEnglish());
        ThemeDefinition definition = themeJson::decode<ThemeDefinition>(
            testing::readFileBytes(testing::sourceDir() + QStringLiteral("/resources/Themes/default/manifest.json")));
        definition.id = QStringLiteral("inkwell");
        definition.name = QStringLiteral("Inkwell");
        const QString package = folder.filePath(QStringLiteral("inkwell.tlvtheme"));
        themePackage::write(definition, {}, std::nullopt, package);

        // A font of the user's own, there before the program reads the installed fonts.
        const QString fonts = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("fonts"));
        ASSERT_TRUE(QDir().mkpath(fonts));
        QFile font(fonts + QStringLiteral("/desk-probe.ttf"));
        ASSERT_TRUE(font.open(QIODevice::WriteOnly));
        font.write(testing::trueTypeFont(QStringLiteral("DeskProbe-Regular"), false,
                                         {QStringLiteral("Desk Probe"), QStringLiteral("Regular"), QStringLiteral("Desk Probe Regular")}));
        font.close();

        ASSERT_TRUE(program.start());
        ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh)")), kTimeoutMs))
            << program.output().toStdString();
        QTest::qWait(500);
        QProcess second;
        second.start(QDir(testing::buildDir()).filePath(QStringLiteral("bin/talvenor")), {package});
        ASSERT_TRUE(second.waitForFinished(kTimeoutMs));
        const auto newTheme = waitShown(program.processId(), QStringLiteral("push button"), QStringLiteral("New Theme"));
        ASSERT_TRUE(newTheme.has_value()) << everythingShown(program.processId()).toStdString();
        ASSERT_TRUE(testing::clickOnScreen(newTheme->frame.center()));
        ASSERT_TRUE(waitShown(program.processId(), QStringLiteral("frame"), QStringLiteral("Theme Editor")).has_value());
        const auto global = waitShown(program.processId(), QStringLiteral("check box"), QStringLiteral("Global"));
        ASSERT_TRUE(global.has_value()) << everythingShown(program.processId()).toStdString();
        ASSERT_TRUE(testing::clickOnScreen(global->frame.center()));
    }

    QTemporaryDir folder;
    testing::LaunchedProgram program;
};

TEST_F(EditorOnTheDesktop, TheColourDialogSetsThePrimaryColourAndOneUndoTakesItBack)
{
    const auto well = waitShown(program.processId(), QStringLiteral("push button"), QStringLiteral("Primary"));
    ASSERT_TRUE(well.has_value()) << everythingShown(program.processId()).toStdString();
    const QPoint probe = well->frame.center();
    const QColor before = pixelAt(probe);
    // Both state grids of the preview column, from the capsule grid's title down.
    const auto title = waitShown(program.processId(), QStringLiteral("label"), QStringLiteral("Capsule States"));
    ASSERT_TRUE(title.has_value()) << everythingShown(program.processId()).toStdString();
    const QRect grids(title->frame.topLeft(), QSize(840, 760));
    const QColor red(0xd0, 0x20, 0x20);
    const int redBefore = pixelsNear(grids, red);
    ASSERT_TRUE(testing::clickOnScreen(probe));

    std::optional<testing::ShownAccessible> html;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const testing::ShownAccessible &object : testing::shownAccessibles(program.processId())) {
                if (object.role == QStringLiteral("text") && object.name.startsWith(QStringLiteral("HTML")))
                    html = object;
            }
            return html.has_value();
        },
        kTimeoutMs))
        << everythingShown(program.processId()).toStdString();
    ASSERT_TRUE(testing::clickOnScreen(html->frame.center()));
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("type"), QStringLiteral("#d02020")}));
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    // Live: the well already shows the colour while the dialog is open.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pixelAt(probe) == QColor(0xd0, 0x20, 0x20); }, kTimeoutMs))
        << pixelAt(probe).name().toStdString();
    const auto ok = waitShown(program.processId(), QStringLiteral("push button"), QStringLiteral("OK"));
    ASSERT_TRUE(ok.has_value()) << everythingShown(program.processId()).toStdString();
    ASSERT_TRUE(testing::clickOnScreen(ok->frame.center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(program.processId(), QStringLiteral("push button"), QStringLiteral("OK")); },
                                kTimeoutMs));
    EXPECT_EQ(pixelAt(probe), QColor(0xd0, 0x20, 0x20));
    // Every primary-coloured area of the previews takes the colour.
    int redAfter = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (redAfter = pixelsNear(grids, red)) > redBefore + 200; }, kTimeoutMs))
        << redBefore << " red pixels before, " << redAfter << " after";

    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pixelAt(probe) == before; }, kTimeoutMs))
        << pixelAt(probe).name().toStdString() << " after undo, was " << before.name().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pixelsNear(grids, red) <= redBefore + 20; }, kTimeoutMs))
        << pixelsNear(grids, red) << " red pixels after undo, " << redBefore << " before";
}

TEST_F(EditorOnTheDesktop, TheCapsuleTextsRoleAndOpacityRepaintItsTextInThePreviews)
{
    // The completed capsule's text in the capsule grid selects the capsule text.
    const auto title = waitShown(program.processId(), QStringLiteral("label"), QStringLiteral("Capsule States"));
    ASSERT_TRUE(title.has_value()) << everythingShown(program.processId()).toStdString();
    QTest::qWait(500);
    // The Default Theme's capsules are too wide for four columns at the editor's width: two to a
    // row, the Completed state second in the second row.
    const QPoint origin = title->frame.topLeft();
    const QRect completedCapsule(origin + QPoint(424, 108), QSize(200, 36));
    ASSERT_TRUE(testing::clickOnScreen(completedCapsule.topLeft() + QPoint(110, 18)));
    // The role picker follows the group's label and reads its role.
    const auto rolePicker = [&]() -> std::optional<testing::ShownAccessible> {
        bool isAfterLabel = false;
        for (const testing::ShownAccessible &object : testing::shownAccessibles(program.processId())) {
            if (object.role == QStringLiteral("label") && object.name == QStringLiteral("Content"))
                isAfterLabel = true;
            else if (isAfterLabel && object.role == QStringLiteral("combo box"))
                return object;
        }
        return std::nullopt;
    };
    std::optional<testing::ShownAccessible> role;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (role = rolePicker()).has_value(); }, kTimeoutMs))
        << everythingShown(program.processId()).toStdString();
    EXPECT_EQ(role->name, QStringLiteral("White"));
    // Away from the selection outline, which the clicks above and below leave in place.
    QTest::qWait(300);
    const QImage white = grabScreen(completedCapsule);

    ASSERT_TRUE(testing::clickOnScreen(role->frame.center()));
    QTest::qWait(500);
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("type"), QStringLiteral("Accent")}));
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return (role = rolePicker()) && role->name == QStringLiteral("Accent"); }, kTimeoutMs))
        << everythingShown(program.processId()).toStdString();
    // The default accent is a strong blue: its text at 0.8 over the capsule's dark fill is far
    // bluer than red, at half that opacity much less so.
    const auto accentInk = [](const QImage &image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                count += pixel.blue() - pixel.red() >= 100;
            }
        }
        return count;
    };
    const int whiteInk = accentInk(white);
    QImage accent;
    EXPECT_TRUE(QTest::qWaitFor([&] { return accentInk(accent = grabScreen(completedCapsule)) > whiteInk + 40; }, kTimeoutMs))
        << "the text did not turn to the accent colour: " << whiteInk << " blue pixels before, " << accentInk(accent)
        << " after";

    const auto opacity = waitShown(program.processId(), QStringLiteral("text"), QStringLiteral("Content Opacity"));
    ASSERT_TRUE(opacity.has_value()) << everythingShown(program.processId()).toStdString();
    ASSERT_TRUE(testing::clickOnScreen(opacity->frame.center()));
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("type"), QStringLiteral("50")}));
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto field = shown(program.processId(), QStringLiteral("text"), QStringLiteral("Content Opacity"));
            return field && field->content.startsWith(QStringLiteral("50"));
        },
        kTimeoutMs))
        << everythingShown(program.processId()).toStdString();
    QImage halfAccent;
    EXPECT_TRUE(QTest::qWaitFor([&] { return accentInk(halfAccent = grabScreen(completedCapsule)) < accentInk(accent) - 30; },
                                kTimeoutMs))
        << "the text kept its opacity: " << accentInk(accent) << " blue pixels at full opacity, " << accentInk(halfAccent)
        << " at half";
    EXPECT_NE(halfAccent, white);
}

TEST_F(EditorOnTheDesktop, AFontInTheUsersFolderIsListedAndAskedAboutBeforeItIsEmbedded)
{
    const auto picker = waitShown(program.processId(), QStringLiteral("push button"), QStringLiteral("Font"));
    ASSERT_TRUE(picker.has_value()) << everythingShown(program.processId()).toStdString();
    ASSERT_TRUE(testing::clickOnScreen(picker->frame.center()));
    // The pop-up list is a window of its own, 360 × 420, whose search field has the focus. (The
    // accessibility bus does not report a pop-up's children as showing.)
    std::optional<QRect> popup;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (popup = program.visibleWindow(QSize(360, 420))).has_value(); }, kTimeoutMs));
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("type"), QStringLiteral("desk probe")}));
    QTest::qWait(300);
    // The one row left is chosen from the keyboard.
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")}));

    const auto include = waitShown(program.processId(), QStringLiteral("push button"), QStringLiteral("Include Font"));
    ASSERT_TRUE(include.has_value()) << everythingShown(program.processId()).toStdString();
    ASSERT_TRUE(testing::clickOnScreen(include->frame.center()));
    EXPECT_TRUE(waitShown(program.processId(), QStringLiteral("label"), QStringLiteral("desk-probe.ttf")).has_value())
        << everythingShown(program.processId()).toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !shown(program.processId(), QStringLiteral("text"), QStringLiteral("Search Fonts")).has_value(); },
        kTimeoutMs))
        << "the font list stays open after the font was included";
}

} // namespace
} // namespace talvenor
