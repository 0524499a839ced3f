// The real program's theme editor on a headless desktop: dragging its frame leaves the width;
// the open button's drop-down arrow lists the library and opens a theme from it; the information
// sheet takes a name and an id as typed (the id lower-cased) and one Ctrl+Z takes a field's
// typing back; Add to Themes brings the gallery forward on the new card and installs a package
// that reads back; Export goes through the save dialog; closing or quitting with unsaved changes
// asks, Cancel keeps the editor, and a quit that discards them asks once. Everything is found and
// read over the accessibility bus.
#include "platform/AppPaths.h"
#include "platform/BundleInfo.h"
#include "support/DesktopTextApplication.h"
#include "support/DesktopTray.h"
#include "support/DesktopUserInput.h"
#include "support/LaunchedProgram.h"
#include "support/SettledUser.h"
#include "support/ShownAccessibles.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeJsonCoding.h"
#include "theme/ThemePackage.h"

#include <QDir>
#include <QFileInfo>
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

// Failures here list the text each object holds as well.
constexpr auto kShownWithText = testing::ShownDetail::RoleNameAndContent;

constexpr int kTimeoutMs = 20000;

QString xdotoolOutput(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(kTimeoutMs))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The program on the desktop with its editor open on an untitled theme, through the gallery's
// New Theme (the gallery comes forward for an opened package).
class ThemeEditorOnTheDesktop : public ::testing::Test {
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

        ASSERT_TRUE(program.start());
        ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh)")), kTimeoutMs))
            << program.output().toStdString();
        QTest::qWait(500);
        QProcess second;
        second.start(QDir(testing::buildDir()).filePath(QStringLiteral("bin/talvenor")), {package});
        ASSERT_TRUE(second.waitForFinished(kTimeoutMs));
        const auto newTheme = waitShown(QStringLiteral("push button"), QStringLiteral("New Theme"));
        ASSERT_TRUE(newTheme.has_value()) << everythingShown(program.processId(), kShownWithText).toStdString();
        ASSERT_TRUE(testing::clickOnScreen(newTheme->frame.center()));
        ASSERT_TRUE(waitShown(QStringLiteral("frame"), QStringLiteral("Theme Editor")).has_value());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !(editorWindow = windowOfWidth(1272)).isEmpty(); }, kTimeoutMs));
    }

    std::optional<testing::ShownAccessible> shown(const QString &role, const QString &name,
                                                  testing::ShownFilter filter = testing::ShownFilter::ShowingOnly)
    {
        for (const testing::ShownAccessible &object : testing::shownAccessibles(program.processId(), filter)) {
            if (object.role == role && object.name == name)
                return object;
        }
        return std::nullopt;
    }

    std::optional<testing::ShownAccessible> waitShown(const QString &role, const QString &name,
                                                      testing::ShownFilter filter = testing::ShownFilter::ShowingOnly)
    {
        std::optional<testing::ShownAccessible> found;
        if (!QTest::qWaitFor([&] { return (found = shown(role, name, filter)).has_value(); }, kTimeoutMs))
            return std::nullopt;
        return found;
    }

    bool waitGone(const QString &role, const QString &name)
    {
        return QTest::qWaitFor([&] { return !shown(role, name).has_value(); }, kTimeoutMs);
    }

    // The X window of the program shown at this width, whatever its height.
    QString windowOfWidth(int width) const
    {
        const QString windows = xdotoolOutput({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                               QString::number(program.processId())});
        for (const QString &window : windows.split(u'\n', Qt::SkipEmptyParts)) {
            const std::optional<QRect> geometry = testing::xWindowGeometry(window);
            if (geometry && geometry->width() == width)
                return window;
        }
        return {};
    }

    bool clickNamed(const QString &role, const QString &name)
    {
        const auto found = waitShown(role, name);
        return found && testing::clickOnScreen(found->frame.center());
    }

    // Replaces a field's text by typing, as a user does.
    bool typeInto(const testing::ShownAccessible &field, const QString &text)
    {
        return testing::clickOnScreen(field.frame.center()) && testing::runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")})
            && testing::runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
    }

    // The content of the one text field of that name.
    QString fieldText(const QString &name)
    {
        const auto field = shown(QStringLiteral("text"), name);
        return field ? field->content : QStringLiteral("<no field>");
    }

    QColor pixelAt(QPoint point) const
    {
        return QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixelColor(0, 0);
    }

    QTemporaryDir folder;
    testing::LaunchedProgram program;
    QString editorWindow;
};

TEST_F(ThemeEditorOnTheDesktop, TheFrameTheOpenMenuTheInformationSheetAddAndExport)
{
    // Openbox resizes on Alt + right-drag: the height follows the pointer, the width stays.
    const std::optional<QRect> before = testing::xWindowGeometry(editorWindow);
    ASSERT_TRUE(before.has_value());
    const QPoint grip = before->bottomRight() - QPoint(20, 20);
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y())}));
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("keydown"), QStringLiteral("alt"), QStringLiteral("mousedown"), QStringLiteral("3")}));
    for (int step = 1; step <= 6; ++step) {
        testing::runXdotool({QStringLiteral("mousemove"), QString::number(grip.x() + 30 * step),
                             QString::number(grip.y() - 15 * step)});
        QTest::qWait(50);
    }
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("mouseup"), QStringLiteral("3"), QStringLiteral("keyup"), QStringLiteral("alt")}));
    QTest::qWait(500);
    const std::optional<QRect> dragged = testing::xWindowGeometry(editorWindow);
    ASSERT_TRUE(dragged.has_value());
    EXPECT_EQ(dragged->width(), 1272);
    EXPECT_NE(dragged->height(), before->height()) << "the drag did not reach the frame";

    // The open button: a menu button whose drop-down arrow lists the library.
    const auto open = waitShown(QStringLiteral("push button"), QStringLiteral("Open Theme…"));
    ASSERT_TRUE(open.has_value()) << everythingShown(program.processId(), kShownWithText).toStdString();
    ASSERT_TRUE(testing::clickOnScreen(QPoint(open->frame.right() - 4, open->frame.center().y())));
    const auto entry = waitShown(QStringLiteral("menu item"), QStringLiteral("Default Theme — default"), testing::ShownFilter::Everything);
    ASSERT_TRUE(entry.has_value()) << everythingShown(program.processId(), kShownWithText, testing::ShownFilter::Everything).toStdString();
    EXPECT_TRUE(shown(QStringLiteral("menu item"), QStringLiteral("Inkwell — inkwell"), testing::ShownFilter::Everything).has_value());
    ASSERT_TRUE(testing::clickOnScreen(entry->frame.center()));
    EXPECT_TRUE(waitShown(QStringLiteral("label"), QStringLiteral("Default Theme — default")).has_value())
        << everythingShown(program.processId(), kShownWithText).toStdString();

    // The information sheet: a name, and an id typed in capitals that the theme keeps in lower case.
    ASSERT_TRUE(clickNamed(QStringLiteral("push button"), QStringLiteral("Theme Information")));
    const auto name = waitShown(QStringLiteral("text"), QStringLiteral("Name"));
    ASSERT_TRUE(name.has_value()) << everythingShown(program.processId(), kShownWithText).toStdString();
    EXPECT_EQ(name->content, QStringLiteral("Default Theme"));
    ASSERT_TRUE(typeInto(*name, QStringLiteral("Harbour Lights")));
    const auto id = shown(QStringLiteral("text"), QStringLiteral("Theme ID"));
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->content, QStringLiteral("default"));
    ASSERT_TRUE(typeInto(*id, QStringLiteral("My-Theme")));
    // Leaving the field shows the id as the theme holds it.
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return fieldText(QStringLiteral("Theme ID")) == QStringLiteral("my-theme"); }, kTimeoutMs))
        << fieldText(QStringLiteral("Theme ID")).toStdString();
    EXPECT_EQ(fieldText(QStringLiteral("Name")), QStringLiteral("Harbour Lights"));
    // One Ctrl+Z takes the whole id back, and only the id; the redo brings it again.
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return fieldText(QStringLiteral("Theme ID")) == QStringLiteral("default"); }, kTimeoutMs))
        << fieldText(QStringLiteral("Theme ID")).toStdString();
    EXPECT_EQ(fieldText(QStringLiteral("Name")), QStringLiteral("Harbour Lights"));
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+z")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fieldText(QStringLiteral("Theme ID")) == QStringLiteral("my-theme"); }, kTimeoutMs))
        << fieldText(QStringLiteral("Theme ID")).toStdString();
    ASSERT_TRUE(clickNamed(QStringLiteral("push button"), QStringLiteral("Done")));
    ASSERT_TRUE(waitGone(QStringLiteral("text"), QStringLiteral("Theme ID")));

    // Add to Themes: the package lands in the themes folder and the gallery comes forward on it.
    ASSERT_TRUE(clickNamed(QStringLiteral("push button"), QStringLiteral("Add to Themes")));
    EXPECT_TRUE(waitShown(QStringLiteral("label"), QStringLiteral("“Harbour Lights” was added to your themes.")).has_value())
        << everythingShown(program.processId(), kShownWithText).toStdString();
    const QString themes = QDir(AppPaths::fromEnvironment(QLatin1String(BundleInfo::kReleaseBundleIdentifier))
                                    .applicationSupportDirectory())
                               .filePath(QStringLiteral("%1/Themes").arg(QLatin1String(BundleInfo::kReleaseBundleIdentifier)));
    const ThemeRecord added = themePackage::read(QDir(themes).filePath(QStringLiteral("my-theme.tlvtheme")));
    EXPECT_EQ(added.definition.name, QStringLiteral("Harbour Lights"));
    EXPECT_EQ(added.definition.id, QStringLiteral("my-theme"));
    const std::optional<QString> gallery = program.visibleWindowId(QSize(760, 620));
    ASSERT_TRUE(gallery.has_value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return xdotoolOutput({QStringLiteral("getactivewindow")}) == *gallery; }, kTimeoutMs))
        << "active: " << xdotoolOutput({QStringLiteral("getactivewindow")}).toStdString();
    // The new card carries the selection's wide blue border.
    std::optional<testing::ShownAccessible> card;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const testing::ShownAccessible &object : testing::shownAccessibles(program.processId())) {
                if (object.name == QStringLiteral("Harbour Lights") && object.role != QStringLiteral("label")
                    && (!card || object.frame.height() > card->frame.height()))
                    card = object;
            }
            return card.has_value();
        },
        kTimeoutMs))
        << everythingShown(program.processId(), kShownWithText).toStdString();
    const QPoint border(card->frame.center().x(), card->frame.top() + 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pixelAt(border) == QColor(0, 122, 255); }, kTimeoutMs))
        << pixelAt(border).name().toStdString() << " on the card's top edge, " << card->role.toStdString();

    // Export through the save dialog, which proposes the id's file name.
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), editorWindow}));
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+e")}));
    std::optional<testing::ShownAccessible> fileName;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const testing::ShownAccessible &object : testing::shownAccessibles(program.processId())) {
                if (object.role == QStringLiteral("text") && object.content == QStringLiteral("my-theme.tlvtheme"))
                    fileName = object;
            }
            return fileName.has_value();
        },
        kTimeoutMs))
        << everythingShown(program.processId(), kShownWithText).toStdString();
    const QString exported = folder.filePath(QStringLiteral("exported.tlvtheme"));
    ASSERT_TRUE(typeInto(*fileName, exported));
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(exported); }, kTimeoutMs));
    EXPECT_TRUE(waitShown(QStringLiteral("label"), QStringLiteral("exported.tlvtheme")).has_value())
        << everythingShown(program.processId(), kShownWithText).toStdString();
    const ThemeRecord readBack = themePackage::read(exported);
    EXPECT_EQ(readBack.definition.name, QStringLiteral("Harbour Lights"));
    EXPECT_EQ(readBack.definition.id, QStringLiteral("my-theme"));
}

TEST_F(ThemeEditorOnTheDesktop, ClosingAndQuittingWithUnsavedChangesAskOnceAndCancelKeepsTheEditor)
{
    std::optional<QPoint> icon;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = testing::trayIconCentre()).has_value(); }, kTimeoutMs));
    ASSERT_TRUE(clickNamed(QStringLiteral("push button"), QStringLiteral("Theme Information")));
    const auto name = waitShown(QStringLiteral("text"), QStringLiteral("Name"));
    ASSERT_TRUE(name.has_value()) << everythingShown(program.processId(), kShownWithText).toStdString();
    ASSERT_TRUE(typeInto(*name, QStringLiteral("Unsaved")));
    ASSERT_TRUE(clickNamed(QStringLiteral("push button"), QStringLiteral("Done")));
    ASSERT_TRUE(waitGone(QStringLiteral("text"), QStringLiteral("Name")));

    // The window manager's close (Alt+F4) asks; Cancel keeps the window and its edits.
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), editorWindow}));
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("alt+F4")}));
    ASSERT_TRUE(waitShown(QStringLiteral("push button"), QStringLiteral("Discard Changes")).has_value())
        << everythingShown(program.processId(), kShownWithText).toStdString();
    ASSERT_TRUE(clickNamed(QStringLiteral("push button"), QStringLiteral("Cancel")));
    ASSERT_TRUE(waitGone(QStringLiteral("push button"), QStringLiteral("Discard Changes")));
    QTest::qWait(300);
    EXPECT_EQ(windowOfWidth(1272), editorWindow);

    // The tray's Quit asks the same; Cancel keeps the program and the editor. The tray menu is a
    // window of its own just below the icon (the tray sits on the top edge); Quit is its last row.
    const auto quitFromTray = [&] {
        ASSERT_TRUE(testing::runXdotool({QStringLiteral("mousemove"), QString::number(icon->x()), QString::number(icon->y()),
                                         QStringLiteral("click"), QStringLiteral("3")}));
        const auto trayMenu = [&]() -> std::optional<QRect> {
            const QString windows = xdotoolOutput({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                   QString::number(program.processId())});
            for (const QString &window : windows.split(u'\n', Qt::SkipEmptyParts)) {
                const std::optional<QRect> geometry = testing::xWindowGeometry(window);
                if (geometry && geometry->height() > 40 && geometry->top() > icon->y() && geometry->top() < icon->y() + 40)
                    return geometry;
            }
            return std::nullopt;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return trayMenu().has_value(); }, kTimeoutMs)) << "no tray menu";
        QTest::qWait(300);
        ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")}));
        ASSERT_TRUE(waitShown(QStringLiteral("push button"), QStringLiteral("Discard Changes")).has_value())
            << everythingShown(program.processId(), kShownWithText).toStdString();
    };
    quitFromTray();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(clickNamed(QStringLiteral("push button"), QStringLiteral("Cancel")));
    ASSERT_TRUE(waitGone(QStringLiteral("push button"), QStringLiteral("Discard Changes")));
    QTest::qWait(500);
    EXPECT_EQ(windowOfWidth(1272), editorWindow);

    // Discarding goes on to the program's own quit question, and Quit ends the program without
    // asking about the edits a second time.
    quitFromTray();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(clickNamed(QStringLiteral("push button"), QStringLiteral("Discard Changes")));
    ASSERT_TRUE(waitGone(QStringLiteral("push button"), QStringLiteral("Discard Changes")));
    const QString process = QStringLiteral("/proc/%1").arg(program.processId());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shown(QStringLiteral("push button"), QStringLiteral("Quit")).has_value() || !QFileInfo::exists(process); },
        kTimeoutMs))
        << everythingShown(program.processId(), kShownWithText).toStdString();
    if (QFileInfo::exists(process)) {
        ASSERT_TRUE(clickNamed(QStringLiteral("push button"), QStringLiteral("Quit")));
    }
    int discardQuestions = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (shown(QStringLiteral("push button"), QStringLiteral("Discard Changes")))
                ++discardQuestions;
            return !QFileInfo::exists(process);
        },
        kTimeoutMs))
        << "the program did not quit: " << everythingShown(program.processId(), kShownWithText).toStdString();
    EXPECT_EQ(discardQuestions, 0) << "the edits were asked about again";
}

} // namespace
} // namespace talvenor
