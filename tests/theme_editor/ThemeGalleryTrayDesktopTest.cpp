// The real program in a real tray, past onboarding, with two themes of the user's beside the
// Default Theme: the status menu opened with its reveal key held offers the gallery, which maps
// at 760 × 620 and shows a name and an Apply button per theme; a card's preview runs through
// the sample, the transcription and the completed capsule and comes back to rest; Import through
// Qt's file dialog, driven over the accessibility bus, adds and selects the card; clicking another
// window stops the playing preview and the program falls back to idle; animations turned off in
// GTK's settings stop a playing preview, and a click then only selects.
#include "support/DesktopAnimationsSetting.h"
#include "support/DesktopTextApplication.h"
#include "support/DesktopTray.h"
#include "support/LaunchedProgram.h"
#include "support/SettledUser.h"
#include "support/ShownAccessibles.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeJsonCoding.h"
#include "theme/ThemePackage.h"
#include "theme/ThemePreferenceKeys.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace talvenor {
namespace {

using testing::settleUserInEnglish;
using testing::everythingShown;

// The themes folder of an earlier scheme already dealt with (or it would be moved aside as a
// backup at the start).
QList<testing::PreferenceWrite> earlierSchemeDealtWith()
{
    return {{QLatin1String(themekeys::kSchemaV3ResetDone), true}};
}

constexpr int kTimeoutMs = 20000;
// The preview's sample (resources/asr-verify.wav) lasts this long; transcribing takes 2 s and the
// completed capsule 1 s after it.
constexpr double kClipSeconds = 2.28;

QImage grabScreen(const QRect &area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(area);
}

QColor pixelAt(QPoint point)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixelColor(0, 0);
}

// The default theme under another id and name, its capsule in another colour.
ThemeDefinition themeNamed(const QString &id, const QString &name, ThemePaletteColor primary)
{
    ThemeDefinition definition = themeJson::decode<ThemeDefinition>(
        testing::readFileBytes(testing::sourceDir() + QStringLiteral("/resources/Themes/default/manifest.json")));
    definition.id = id;
    definition.name = name;
    definition.palette.primary = primary;
    return definition;
}

// The themes that ship beside the Default Theme, which a new installation finds in its gallery too.
int shippedThemeCount()
{
    const QStringList folders = QDir(testing::sourceDir() + QStringLiteral("/resources/Themes"))
                                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return int(folders.size()) - int(folders.contains(QStringLiteral("default")));
}

// The installed themes the program finds at its start.
void installBeforeStart(const QList<ThemeDefinition> &themes)
{
    const QString folder = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("com.mossgrin.Talvenor/Themes"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const ThemeDefinition &definition : themes)
        themePackage::write(definition, {}, std::nullopt, QDir(folder).filePath(definition.id + QStringLiteral(".tlvtheme")));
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

int countShown(qint64 processId, const QString &role, const QString &name)
{
    int count = 0;
    for (const testing::ShownAccessible &object : testing::shownAccessibles(processId))
        count += object.role == role && object.name == name ? 1 : 0;
    return count;
}

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// The inner part of the preview area of the card whose name label is `name`: the area lies
// above the name, as wide as the card less its padding; its edges, near the card's border (which
// changes with the selection), are left out.
QRect previewAbove(const QRect &name)
{
    return QRect(name.left() + 4, name.top() - 12 - 104 + 12, 232, 80);
}

// The card's own edge beside its name: inside the selected border's 4 px, outside the 1 px one.
QPoint cardEdgeBeside(const QRect &name)
{
    return QPoint(name.left() - 12 + 2, name.center().y());
}

bool isSelectionBlue(QColor colour)
{
    return colour.red() < 40 && std::abs(colour.green() - 122) < 30 && colour.blue() > 215;
}

// The program's processor time in seconds so far, from /proc.
double processorSeconds(qint64 processId)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processId));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command name (which may hold spaces) count from the state, field 3.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// The program's share of one core over `milliseconds` of wall time.
double processorShare(qint64 processId, int milliseconds)
{
    const double before = processorSeconds(processId);
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(milliseconds);
    return (processorSeconds(processId) - before) / (double(wall.elapsed()) / 1000);
}

// Whether the file dialog's file name field of the process took `text`, written over the
// accessibility bus as a screen reader writes it.
bool writeFileName(qint64 processId, const QString &text)
{
    bool written = false;
    const std::function<bool(AtspiAccessible *, int)> visit = [&](AtspiAccessible *node, int depth) {
        if (depth > 30)
            return false;
        gchar *name = atspi_accessible_get_name(node, nullptr);
        const bool isField = QString::fromUtf8(name).startsWith(QStringLiteral("File name"));
        g_free(name);
        if (isField) {
            if (AtspiEditableText *editable = atspi_accessible_get_editable_text_iface(node)) {
                written = atspi_editable_text_set_text_contents(editable, text.toUtf8().constData(), nullptr);
                g_object_unref(editable);
                return true;
            }
        }
        const int count = atspi_accessible_get_child_count(node, nullptr);
        for (int index = 0; index < count; ++index) {
            AtspiAccessible *child = atspi_accessible_get_child_at_index(node, index, nullptr);
            if (!child)
                continue;
            const bool done = visit(child, depth + 1);
            g_object_unref(child);
            if (done)
                return true;
        }
        return false;
    };
    testing::anyApplicationOf(processId, [&](AtspiAccessible *application) { return visit(application, 0); });
    return written;
}

// The program started in a real tray with the Default Theme, Amber Inkwell and Birch Moss installed:
// by name both come before the shipped themes, so their cards show without scrolling.
class GalleryFromTheTray : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        ASSERT_TRUE(settleUserInEnglish(earlierSchemeDealtWith()));
        installBeforeStart({themeNamed(QStringLiteral("inkwell"), QStringLiteral("Amber Inkwell"), {0.55, 0.16, 0.08}),
                            themeNamed(QStringLiteral("moss"), QStringLiteral("Birch Moss"), {0.12, 0.45, 0.2})});
        ASSERT_TRUE(program.start());
        ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh)")), kTimeoutMs))
            << program.output().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = testing::trayIconCentre(program.processId())).has_value(); }, kTimeoutMs));
    }

    // Right-click on the tray icon with Shift held (the program's key for the menu's hidden
    // entry: Alt is the default hotkey and the window manager's), then Theme Gallery, the third
    // entry, chosen with the keyboard as the open menu takes it.
    void openGalleryFromTheMenu()
    {
        ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("shift")}));
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(icon->x()), QString::number(icon->y()),
                             QStringLiteral("click"), QStringLiteral("3")}));
        const bool opened = QTest::qWaitFor([&] { return shownMenu().has_value(); }, kTimeoutMs);
        ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("shift")}));
        ASSERT_TRUE(opened) << "no status menu";
        QTest::qWait(300);
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                             QStringLiteral("Return")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return (gallery = program.visibleWindow(QSize(760, 620))).has_value(); }, kTimeoutMs))
            << program.output().toStdString();
    }

    // The status menu: the program's shown window that hangs just under the tray icon.
    std::optional<QRect> shownMenu() const
    {
        const QString windows = testing::runCommand(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                                QStringLiteral("--pid"), QString::number(program.processId())});
        for (const QString &window : windows.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const std::optional<QRect> geometry = testing::xWindowGeometry(window);
            if (geometry && geometry->height() > 40 && geometry->top() > icon->y() && geometry->top() < icon->y() + 40)
                return geometry;
        }
        return std::nullopt;
    }

    testing::LaunchedProgram program;
    std::optional<QPoint> icon;
    std::optional<QRect> gallery;
};

TEST_F(GalleryFromTheTray, TheMenuOpensTheGalleryAndACardPlaysItsPreviewToTheEndAndRests)
{
    ASSERT_NO_FATAL_FAILURE(openGalleryFromTheMenu());
    // A name and an Apply button per installed theme; the Default Theme is applied.
    for (const QString &name : {QStringLiteral("Default Theme"), QStringLiteral("Amber Inkwell"), QStringLiteral("Birch Moss")})
        EXPECT_TRUE(waitShown(program.processId(), QStringLiteral("label"), name).has_value()) << name.toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return countShown(program.processId(), QStringLiteral("push button"), QStringLiteral("Apply")) == 2 + shippedThemeCount()
                && countShown(program.processId(), QStringLiteral("push button"), QStringLiteral("Applied")) == 1;
        },
        kTimeoutMs))
        << everythingShown(program.processId()).toStdString();

    const std::optional<testing::ShownAccessible> name = waitShown(program.processId(), QStringLiteral("label"), QStringLiteral("Birch Moss"));
    ASSERT_TRUE(name.has_value());
    ASSERT_TRUE(gallery->contains(name->frame));
    const QRect preview = previewAbove(name->frame);
    // The pointer rests on the card first, so its hover look is there before and after.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(name->frame.center().x()),
                         QString::number(name->frame.center().y())}));
    QTest::qWait(400);
    const QImage resting = grabScreen(preview);
    EXPECT_FALSE(isSelectionBlue(pixelAt(cardEdgeBeside(name->frame))));

    // Frames with the time they were seen, from the click until the preview has been back at
    // rest for a second.
    struct Seen {
        qint64 atMs;
        QImage image;
    };
    QList<Seen> frames;
    QElapsedTimer clock;
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    clock.start();
    qint64 restSince = -1;
    while (clock.elapsed() < 20000) {
        const QImage image = grabScreen(preview);
        frames.append({clock.elapsed(), image});
        if (image == resting && frames.size() > 1 && frames.at(frames.size() - 2).image != resting && restSince < 0)
            restSince = clock.elapsed();
        else if (image != resting)
            restSince = -1;
        if (restSince >= 0 && clock.elapsed() - restSince > 1000)
            break;
        QTest::qWait(40);
    }
    EXPECT_TRUE(isSelectionBlue(pixelAt(cardEdgeBeside(name->frame)))) << pixelAt(cardEdgeBeside(name->frame)).name().toStdString();

    // Moving within a second: two different frames, neither the resting one.
    QList<QImage> early;
    for (const Seen &frame : frames) {
        if (frame.atMs <= 1000 && frame.image != resting && !early.contains(frame.image))
            early << frame.image;
    }
    EXPECT_GE(early.size(), 2) << "the preview did not move within a second of the click";

    // Back at rest, no sooner than the sample, the transcription and the completed capsule allow.
    ASSERT_GE(restSince, 0) << "the preview never came back to rest";
    const qint64 minimumMs = qint64((kClipSeconds + 3.0) * 1000) - 300;
    EXPECT_GE(restSince, minimumMs) << "back at rest after " << restSince << " ms";
    EXPECT_LE(restSince, minimumMs + 6000) << "back at rest after " << restSince << " ms";

    // Just before the rest, one still picture held for most of a second: the completed capsule.
    const QImage completed = [&] {
        for (qsizetype index = frames.size() - 1; index >= 0; --index) {
            if (frames.at(index).image != resting)
                return frames.at(index).image;
        }
        return QImage();
    }();
    ASSERT_FALSE(completed.isNull());
    qint64 firstSeen = -1;
    qint64 lastSeen = -1;
    for (const Seen &frame : frames) {
        if (frame.image == completed) {
            if (firstSeen < 0)
                firstSeen = frame.atMs;
            lastSeen = frame.atMs;
        }
    }
    EXPECT_GE(lastSeen - firstSeen, 600) << "the last picture before the rest lasted " << lastSeen - firstSeen << " ms";
    EXPECT_GE(firstSeen, qint64((kClipSeconds + 2.0) * 1000) - 300) << "the completed capsule came at " << firstSeen << " ms";
}

TEST_F(GalleryFromTheTray, ImportThroughTheFileDialogAddsAndSelectsTheCardAndAnotherWindowStopsItsPreview)
{
    QTemporaryDir folder;
    const QString package = folder.filePath(QStringLiteral("heather.tlvtheme"));
    themePackage::write(themeNamed(QStringLiteral("heather"), QStringLiteral("Heather"), {0.5, 0.3, 0.55}), {}, std::nullopt,
                        package);
    ASSERT_NO_FATAL_FAILURE(openGalleryFromTheMenu());

    const std::optional<testing::ShownAccessible> import = waitShown(program.processId(), QStringLiteral("push button"), QStringLiteral("Import…"));
    ASSERT_TRUE(import.has_value()) << everythingShown(program.processId()).toStdString();
    ASSERT_TRUE(testing::clickOnScreen(import->frame.center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return writeFileName(program.processId(), package); }, kTimeoutMs))
        << everythingShown(program.processId()).toStdString();
    const std::optional<testing::ShownAccessible> open = waitShown(program.processId(), QStringLiteral("push button"), QStringLiteral("Open"));
    ASSERT_TRUE(open.has_value()) << everythingShown(program.processId()).toStdString();
    ASSERT_TRUE(testing::clickOnScreen(open->frame.center()));

    // The new card is there, selected (the blue border), its preview playing, and the theme not applied.
    const std::optional<testing::ShownAccessible> name = waitShown(program.processId(), QStringLiteral("label"), QStringLiteral("Heather"));
    ASSERT_TRUE(name.has_value()) << everythingShown(program.processId()).toStdString();
    const QRect preview = previewAbove(name->frame);
    const auto distinctFrames = [&](int count, int spacingMs) {
        QList<QImage> distinct;
        for (int index = 0; index < count; ++index) {
            const QImage frame = grabScreen(preview);
            if (!distinct.contains(frame))
                distinct << frame;
            QTest::qWait(spacingMs);
        }
        return distinct.size();
    };
    EXPECT_GE(distinctFrames(6, 100), 2) << "the imported card's preview does not play";
    EXPECT_TRUE(isSelectionBlue(pixelAt(cardEdgeBeside(name->frame)))) << pixelAt(cardEdgeBeside(name->frame)).name().toStdString();
    EXPECT_TRUE(QFile::exists(QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("com.mossgrin.Talvenor/Themes/heather.tlvtheme"))));
    EXPECT_EQ(countShown(program.processId(), QStringLiteral("push button"), QStringLiteral("Apply")), 3 + shippedThemeCount())
        << "imported, not applied: " << everythingShown(program.processId()).toStdString();

    // Another window, below the gallery, where a click takes the focus from the gallery.
    testing::DesktopTextApplication other;
    const QString otherWindow = other.waitForWindow();
    ASSERT_FALSE(otherWindow.isEmpty());
    const int belowGallery = gallery->bottom() + 40;
    ASSERT_TRUE(xdotool({QStringLiteral("windowmove"), otherWindow, QStringLiteral("0"), QString::number(belowGallery)}));
    std::optional<QRect> otherFrame;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (otherFrame = testing::xWindowGeometry(otherWindow)) && otherFrame->top() > gallery->bottom(); },
                                kTimeoutMs));
    const QPoint inOther = otherFrame->intersected(QGuiApplication::primaryScreen()->geometry()).center();
    ASSERT_FALSE(gallery->contains(inOther));
    ASSERT_FALSE(otherFrame->intersects(preview)) << "the other window covers the preview";

    // The card plays from the start: another card first (the import's preview may be at any
    // point by now, and a click on the playing card lets it play on).
    const std::optional<testing::ShownAccessible> defaultName
        = waitShown(program.processId(), QStringLiteral("label"), QStringLiteral("Default Theme"));
    ASSERT_TRUE(defaultName.has_value());
    ASSERT_TRUE(testing::clickOnScreen(defaultName->frame.center()));
    QTest::qWait(300);
    ASSERT_TRUE(testing::clickOnScreen(name->frame.center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return testing::activeWindow() != otherWindow; }, kTimeoutMs));
    ASSERT_GE(distinctFrames(5, 100), 2) << "the card's preview does not play";
    const double playingShare = processorShare(program.processId(), 1000);
    ASSERT_TRUE(testing::clickOnScreen(inOther));
    ASSERT_TRUE(QTest::qWaitFor([&] { return testing::activeWindow() == otherWindow; }, kTimeoutMs));
    QTest::qWait(600);
    EXPECT_EQ(distinctFrames(6, 150), 1) << "the preview still moves after another window took the focus";
    const double idleShare = processorShare(program.processId(), 2000);
    std::printf("program's processor share of one core: %.3f while the preview plays, %.3f after it stopped\n", playingShare,
                idleShare);
    RecordProperty("playing_share", QString::number(playingShare, 'f', 3).toStdString());
    RecordProperty("stopped_share", QString::number(idleShare, 'f', 3).toStdString());
    // A generous bound: the machine may be busy, but a stopped preview leaves nothing ticking.
    EXPECT_LT(idleShare, 0.2);
}

TEST_F(GalleryFromTheTray, TurningOnReduceMotionInTheDesktopsSettingsStopsAPlayingPreview)
{
    ASSERT_NO_FATAL_FAILURE(openGalleryFromTheMenu());
    const std::optional<testing::ShownAccessible> name = waitShown(program.processId(), QStringLiteral("label"), QStringLiteral("Amber Inkwell"));
    ASSERT_TRUE(name.has_value()) << everythingShown(program.processId()).toStdString();
    const QRect preview = previewAbove(name->frame);
    const auto distinctFrames = [&](int count, int spacingMs) {
        QList<QImage> distinct;
        for (int index = 0; index < count; ++index) {
            const QImage frame = grabScreen(preview);
            if (!distinct.contains(frame))
                distinct << frame;
            QTest::qWait(spacingMs);
        }
        return distinct.size();
    };
    ASSERT_TRUE(testing::clickOnScreen(name->frame.center()));
    ASSERT_GE(distinctFrames(5, 100), 2) << "the card's preview does not play";

    // The user turns animations off in GTK's settings, as a settings program writes them.
    ASSERT_FALSE(testing::writeDesktopAnimationsSetting(false).isEmpty());
    QTest::qWait(800);
    EXPECT_EQ(distinctFrames(6, 150), 1) << "the preview still moves with reduce motion on";
    EXPECT_TRUE(isSelectionBlue(pixelAt(cardEdgeBeside(name->frame)))) << "the card is no longer selected";

    // Another card is only selected now.
    const std::optional<testing::ShownAccessible> moss = waitShown(program.processId(), QStringLiteral("label"), QStringLiteral("Birch Moss"));
    ASSERT_TRUE(moss.has_value());
    ASSERT_TRUE(testing::clickOnScreen(moss->frame.center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return isSelectionBlue(pixelAt(cardEdgeBeside(moss->frame))); }, kTimeoutMs));
    const QRect mossPreview = previewAbove(moss->frame);
    QList<QImage> mossFrames;
    for (int index = 0; index < 8; ++index) {
        const QImage frame = grabScreen(mossPreview);
        if (!mossFrames.contains(frame))
            mossFrames << frame;
        QTest::qWait(150);
    }
    EXPECT_EQ(mossFrames.size(), 1) << "a card clicked with reduce motion on plays its preview";
}

} // namespace
} // namespace talvenor
