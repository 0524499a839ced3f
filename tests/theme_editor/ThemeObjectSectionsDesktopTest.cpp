// The real program on a headless desktop: in the theme editor, a capsule width typed into its
// field shrinks the content insets shown on the accessibility bus and the previews' capsules, a
// lower height lowers the corner radius, and one Ctrl+Z brings every field of that change back;
// an image chosen through the open dialog shows its resized note, and a file claiming too many
// pixels its error line while the window goes on answering the accessibility bus.
#include "support/DesktopTextApplication.h"
#include "support/DesktopUserInput.h"
#include "support/LaunchedProgram.h"
#include "support/PixelCounts.h"
#include "support/SettledUser.h"
#include "support/ShownAccessibles.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeJsonCoding.h"
#include "theme/ThemePackage.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atspi/atspi.h>

#include <functional>
#include <iostream>

namespace talvenor {
namespace {

using testing::settleUserInEnglish;

constexpr int kTimeoutMs = 20000;

// Pixels of the area that differ from its top left corner's colour, the preview column's backdrop.
int drawnPixels(const QRect &area)
{
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(area);
    const QColor backdrop = image.pixelColor(0, 0);
    return testing::countPixelsWhere(image, [&](QColor pixel) { return pixel != backdrop; });
}

QString listed(qint64 processId)
{
    QStringList seen;
    for (const testing::ShownAccessible &object : testing::shownAccessibles(processId))
        seen << object.role + QStringLiteral(":") + object.name + QStringLiteral("=") + object.content;
    return seen.join(QStringLiteral(" | "));
}

// The last shown object of this name (the inspector comes after the tree), of one of the roles.
std::optional<testing::ShownAccessible> shown(qint64 processId, const QStringList &roles, const QString &name)
{
    std::optional<testing::ShownAccessible> found;
    for (const testing::ShownAccessible &object : testing::shownAccessibles(processId)) {
        if (roles.contains(object.role) && object.name == name)
            found = object;
    }
    return found;
}

// The slowest of the program's answers to one question over the accessibility bus (its
// application's child count, the bus's cache cleared first so the program itself answers), asked
// every 20 ms for at least a second and until `isDone` holds or 20 s have passed, in
// milliseconds; none when the program is not on the bus.
std::optional<qint64> slowestAnswerUntil(qint64 processId, const std::function<bool()> &isDone)
{
    AtspiAccessible *application = nullptr;
    testing::anyApplicationOf(processId, [&](AtspiAccessible *found) {
        application = static_cast<AtspiAccessible *>(g_object_ref(found));
        return true;
    });
    if (!application)
        return std::nullopt;
    QElapsedTimer total;
    total.start();
    qint64 slowest = 0;
    for (int round = 0; total.elapsed() < 20000; ++round) {
        atspi_accessible_clear_cache(application);
        QElapsedTimer answer;
        answer.start();
        GError *error = nullptr;
        atspi_accessible_get_child_count(application, &error);
        slowest = std::max(slowest, answer.elapsed());
        if (error)
            g_error_free(error);
        if (total.elapsed() >= 1000 && round % 5 == 0 && isDone())
            break;
        QThread::msleep(20);
    }
    g_object_unref(application);
    return slowest;
}

const QStringList kButtons{QStringLiteral("push button"), QStringLiteral("toggle button"), QStringLiteral("check box")};
const QStringList kFields{QStringLiteral("text"), QStringLiteral("entry")};

class EditorOnDesktop {
public:
    bool open()
    {
        if (!settleUserInEnglish())
            return false;
        ThemeDefinition definition = themeJson::decode<ThemeDefinition>(
            testing::readFileBytes(testing::sourceDir() + QStringLiteral("/resources/Themes/default/manifest.json")));
        definition.id = QStringLiteral("inkwell");
        definition.name = QStringLiteral("Inkwell");
        const QString package = folder.filePath(QStringLiteral("inkwell.tlvtheme"));
        themePackage::write(definition, {}, std::nullopt, package);
        if (!program.start()
            || !program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh)")), kTimeoutMs))
            return false;
        QTest::qWait(500);
        QProcess second;
        second.start(QDir(testing::buildDir()).filePath(QStringLiteral("bin/talvenor")), {package});
        if (!second.waitForFinished(kTimeoutMs))
            return false;
        return click(QStringLiteral("New Theme"))
            && QTest::qWaitFor([&] { return shown(program.processId(), kButtons, QStringLiteral("Theme Information")).has_value(); },
                               kTimeoutMs);
    }

    bool click(const QString &name)
    {
        std::optional<testing::ShownAccessible> button;
        if (!QTest::qWaitFor([&] { return (button = shown(program.processId(), kButtons, name)).has_value(); }, kTimeoutMs))
            return false;
        return testing::clickOnScreen(button->frame.center());
    }

    // Types into the named field as a person does: click, select all, type, Tab.
    bool type(const QString &name, const QString &text)
    {
        std::optional<testing::ShownAccessible> field;
        if (!QTest::qWaitFor([&] { return (field = shown(program.processId(), kFields, name)).has_value(); }, kTimeoutMs))
            return false;
        return testing::clickOnScreen(field->frame.center())
            && testing::runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")})
            && testing::runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text})
            && testing::runXdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    }

    // Whether the named field comes to show the text.
    bool fieldShows(const QString &name, const QString &text)
    {
        return QTest::qWaitFor(
            [&] {
                const auto field = shown(program.processId(), kFields, name);
                return field && field->content == text;
            },
            kTimeoutMs);
    }

    QTemporaryDir folder;
    testing::LaunchedProgram program;
};

TEST(ThemeObjectSectionsDesktop, ACapsuleSizeChangeShrinksItsGeometryAndOneUndoRestoresIt)
{
    if (!testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    EditorOnDesktop editor;
    ASSERT_TRUE(editor.open()) << editor.program.output().toStdString();
    const qint64 process = editor.program.processId();
    ASSERT_TRUE(editor.click(QStringLiteral("Select an Object"))) << listed(process).toStdString();
    ASSERT_TRUE(editor.click(QStringLiteral("Capsule"))) << listed(process).toStdString();
    if (!shown(process, kFields, QStringLiteral("Width"))) {
        ASSERT_TRUE(editor.click(QStringLiteral("Capsule"))) << listed(process).toStdString();
    }

    ASSERT_TRUE(editor.type(QStringLiteral("L"), QStringLiteral("60"))) << listed(process).toStdString();
    ASSERT_TRUE(editor.type(QStringLiteral("R"), QStringLiteral("40")));
    ASSERT_TRUE(editor.fieldShows(QStringLiteral("R"), QStringLiteral("40"))) << listed(process).toStdString();
    // The capsule grid of the preview column, between its title and the result grid's (the grid
    // takes fewer rows as its capsules narrow).
    const auto capsuleGrid = [&] {
        const auto title = shown(process, {QStringLiteral("label")}, QStringLiteral("Capsule States"));
        const auto next = shown(process, {QStringLiteral("label")}, QStringLiteral("Result Panel States"));
        if (!title || !next)
            return QRect();
        return QRect(title->frame.bottomLeft() + QPoint(0, 4), QPoint(title->frame.left() + 840, next->frame.top() - 4));
    };
    QTest::qWait(300);
    ASSERT_FALSE(capsuleGrid().isEmpty()) << listed(process).toStdString();
    const int wideCapsules = drawnPixels(capsuleGrid());
    ASSERT_TRUE(editor.type(QStringLiteral("Width"), QStringLiteral("80")));
    EXPECT_TRUE(editor.fieldShows(QStringLiteral("L"), QStringLiteral("26.5"))) << listed(process).toStdString();
    EXPECT_TRUE(editor.fieldShows(QStringLiteral("R"), QStringLiteral("17.5")));
    int narrowCapsules = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (narrowCapsules = drawnPixels(capsuleGrid())) < wideCapsules * 9 / 10; },
                                kTimeoutMs))
        << "the previews' capsules did not narrow: " << wideCapsules << " drawn pixels before, " << narrowCapsules
        << " after";

    ASSERT_TRUE(editor.type(QStringLiteral("Height"), QStringLiteral("72")));
    ASSERT_TRUE(editor.type(QStringLiteral("Corner Radius"), QStringLiteral("30")));
    ASSERT_TRUE(editor.fieldShows(QStringLiteral("Corner Radius"), QStringLiteral("30"))) << listed(process).toStdString();
    ASSERT_TRUE(editor.type(QStringLiteral("Height"), QStringLiteral("40")));
    EXPECT_TRUE(editor.fieldShows(QStringLiteral("Corner Radius"), QStringLiteral("20"))) << listed(process).toStdString();

    // One step back restores the height and the radius it lowered, together.
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")}));
    EXPECT_TRUE(editor.fieldShows(QStringLiteral("Height"), QStringLiteral("72"))) << listed(process).toStdString();
    EXPECT_TRUE(editor.fieldShows(QStringLiteral("Corner Radius"), QStringLiteral("30")));
    EXPECT_TRUE(editor.fieldShows(QStringLiteral("Width"), QStringLiteral("80")));
}

TEST(ThemeObjectSectionsDesktop, ImagesChosenThroughTheOpenDialogShowTheirNoteOrTheirError)
{
    if (!testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    EditorOnDesktop editor;
    ASSERT_TRUE(editor.open()) << editor.program.output().toStdString();
    const qint64 process = editor.program.processId();
    QImage wide(4096, 1024, QImage::Format_RGB32);
    wide.fill(QColor(40, 120, 200));
    const QString widePath = editor.folder.filePath(QStringLiteral("wide.png"));
    ASSERT_TRUE(wide.save(widePath));
    QImage tall(1, 17000, QImage::Format_RGB32);
    tall.fill(Qt::white);
    const QString tallPath = editor.folder.filePath(QStringLiteral("tall.png"));
    ASSERT_TRUE(tall.save(tallPath));

    ASSERT_TRUE(editor.click(QStringLiteral("Select an Object")));
    ASSERT_TRUE(editor.click(QStringLiteral("Capsule")));
    if (!shown(process, kButtons, QStringLiteral("Image"))) {
        ASSERT_TRUE(editor.click(QStringLiteral("Capsule"))) << listed(process).toStdString();
    }
    ASSERT_TRUE(editor.click(QStringLiteral("Image"))) << listed(process).toStdString();

    const auto choose = [&](const QString &button, const QString &path) {
        if (!editor.click(button))
            return false;
        // The dialog opens with its file name field focused.
        QTest::qWait(1500);
        return testing::runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), path})
            && testing::runXdotool({QStringLiteral("key"), QStringLiteral("Return")});
    };
    ASSERT_TRUE(choose(QStringLiteral("Choose Image…"), widePath)) << listed(process).toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shown(process, {QStringLiteral("label")}, QStringLiteral("Resized to fit the theme's image limits")).has_value(); },
        kTimeoutMs))
        << listed(process).toStdString();
    EXPECT_TRUE(shown(process, {QStringLiteral("label")}, QStringLiteral("2048 × 512 px")).has_value());

    // While the file is refused, the window keeps answering the accessibility bus.
    ASSERT_TRUE(choose(QStringLiteral("Replace Image"), tallPath));
    const auto refused = [&] {
        return shown(process, {QStringLiteral("label")},
                     QStringLiteral("Theme asset must be one static PNG, JPEG, or WebP image within the supported safety limits."))
            .has_value();
    };
    const std::optional<qint64> slowest = slowestAnswerUntil(process, refused);
    ASSERT_TRUE(slowest.has_value()) << "the program is not on the accessibility bus";
    std::cerr << "[ ANSWERS  ] slowest answer on the accessibility bus during the refusal: " << *slowest << " ms\n";
    // The program answers within about 100 ms; the bound leaves room for a machine with every
    // core busy.
    EXPECT_LT(*slowest, 1000);
    EXPECT_TRUE(QTest::qWaitFor(refused, kTimeoutMs)) << listed(process).toStdString();
    // The earlier image stays.
    EXPECT_TRUE(shown(process, {QStringLiteral("label")}, QStringLiteral("2048 × 512 px")).has_value());
}

} // namespace
} // namespace talvenor
