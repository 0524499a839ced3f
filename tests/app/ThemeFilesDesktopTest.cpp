// Theme files a user may be handed, opened by the real program: FIFOs named like packages (one
// left in its Themes folder, one opened from the command line; neither has a writer, so reading
// either would wait for ever), a package as large as a package may be, of noise images, a
// package whose embedded font calls itself by the interface font's name, and a package opened
// before onboarding is complete.
#include "core/LanguageManager.h"
#include "onboarding/practice/OnboardingPreferenceKeys.h"
#include "platform/AppPaths.h"
#include "platform/BundleInfo.h"
#include "platform/PreferenceStore.h"
#include "support/DesktopTextApplication.h"
#include "support/DesktopTray.h"
#include "support/DesktopUserInput.h"
#include "support/EnglishStringTable.h"
#include "support/LaunchedProgram.h"
#include "support/ShownAccessibles.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeArchive.h"
#include "theme/ThemeEmbeddedFonts.h"
#include "theme/ThemeFontCheck.h"
#include "theme/ThemeJsonCoding.h"
#include "theme/ThemePackage.h"
#include "theme/ThemePreferenceKeys.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <atspi/atspi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <sys/stat.h>

namespace {

using namespace talvenor;

constexpr int kStartTimeoutMs = 30000;
constexpr int kTimeoutMs = 20000;

bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

TEST(ThemeFilesDesktop, FifosNamedLikePackagesHoldUpNeitherTheStartNorTheInterface)
{
    if (!talvenor::testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    PreferenceStore shared(talvenor::testing::LaunchedProgram::sharedPreferencesPath());
    ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.onboardingCompletedV2"), true));
    ASSERT_TRUE(shared.setValue(QLatin1String(themekeys::kSchemaV3ResetDone), true));
    const QString themes = QDir(AppPaths::fromEnvironment(QLatin1String(BundleInfo::kReleaseBundleIdentifier))
                                    .applicationSupportDirectory())
                               .filePath(QStringLiteral("%1/Themes").arg(QLatin1String(BundleInfo::kReleaseBundleIdentifier)));
    ASSERT_TRUE(QDir().mkpath(themes));
    ASSERT_TRUE(makeFifo(QDir(themes).filePath(QStringLiteral("x.tlvtheme"))));
    QTemporaryDir downloads;
    const QString opened = downloads.filePath(QStringLiteral("x.tlvtheme"));
    ASSERT_TRUE(makeFifo(opened));

    talvenor::testing::LaunchedProgram program;
    program.setArguments({opened});
    ASSERT_TRUE(program.start());
    // Up and answering on the accessibility bus: the FIFO in the folder held up no start-up read.
    const auto answers = [&] { return !talvenor::testing::shownAccessibles(program.processId()).isEmpty(); };
    ASSERT_TRUE(QTest::qWaitFor(answers, kStartTimeoutMs)) << program.output().toStdString();
    // The opened FIFO is read after the start; the interface keeps answering while and after it is.
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(1000);
        EXPECT_TRUE(answers()) << "no answer " << i + 1 << " s after the start";
    }
    EXPECT_TRUE(QFileInfo(QDir(themes).filePath(QStringLiteral("x.tlvtheme"))).exists()) << "left as it was";
}

// The program as a user leaves it after onboarding, in English, with its main window shown at
// the start (so it has a window on the accessibility bus to ask about, and pixels to compare).
void configureShownProgram()
{
    PreferenceStore shared(talvenor::testing::LaunchedProgram::sharedPreferencesPath());
    ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.onboardingCompletedV2"), true));
    ASSERT_TRUE(shared.setValue(QLatin1String(themekeys::kSchemaV3ResetDone), true));
    ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.startHidden"), false));
    ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.showWarmupSuccessHint"), false));
    ASSERT_TRUE(shared.setValue(QString::fromLatin1(LanguageManager::kLanguageKey), QStringLiteral("en")));
}

ThemeDefinition defaultDefinition(const QString &id, const QString &name)
{
    ThemeDefinition definition = themeJson::decode<ThemeDefinition>(
        talvenor::testing::readFileBytes(talvenor::testing::sourceDir() + QStringLiteral("/resources/Themes/default/manifest.json")));
    definition.id = id;
    definition.name = name;
    return definition;
}

// Noise does not compress: the PNG holds about three bytes a pixel.
QByteArray noisePNG(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = seed;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            line[x] = 0xff000000u | state;
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The second start of the program, which hands `package` to the running one and leaves.
void openWithSecondStart(const QString &package)
{
    QProcess second;
    second.start(QDir(talvenor::testing::buildDir()).filePath(QStringLiteral("bin/talvenor")), {package});
    ASSERT_TRUE(second.waitForFinished(kTimeoutMs));
}

bool showsLabel(qint64 processId, const QString &name)
{
    const QList<talvenor::testing::ShownAccessible> shown = talvenor::testing::shownAccessibles(processId);
    return std::any_of(shown.begin(), shown.end(), [&name](const talvenor::testing::ShownAccessible &object) {
        return object.role == QStringLiteral("label") && object.name == name;
    });
}

using OwnedAccessible = std::unique_ptr<AtspiAccessible, decltype(&g_object_unref)>;

// The first window the process shows on the accessibility bus, kept to be asked again and again.
// The program's first window that is on screen; its floating panels exist hidden from the start.
OwnedAccessible firstWindowOf(qint64 processId)
{
    OwnedAccessible window(nullptr, g_object_unref);
    talvenor::testing::anyApplicationOf(processId, [&](AtspiAccessible *application) {
        const int count = atspi_accessible_get_child_count(application, nullptr);
        for (int i = 0; i < count && !window; ++i) {
            OwnedAccessible child(atspi_accessible_get_child_at_index(application, i, nullptr), g_object_unref);
            if (!child)
                continue;
            AtspiComponent *component = atspi_accessible_get_component_iface(child.get());
            if (!component)
                continue;
            AtspiRect *rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
            const bool isShown = rect && rect->width > 0;
            g_free(rect);
            g_object_unref(component);
            if (isShown)
                window = std::move(child);
        }
        return bool(window);
    });
    return window;
}

// Nanoseconds a thread has spent on a processor, as the scheduler counts them.
qint64 onProcessorNanoseconds(qint64 processId)
{
    QFile stat(QStringLiteral("/proc/%1/task/%1/schedstat").arg(processId));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    return stat.readAll().split(' ').value(0).toLongLong();
}

// One question to the program over the accessibility bus that its interface thread answers
// (a window's extents are never cached by the bus library): how long the answer took, and how
// long the program's main thread ran meanwhile. On a busy machine the first grows with the
// load; the second only grows when the main thread itself is busy instead of answering.
struct Answer {
    qint64 wallNs = 0;
    qint64 mainThreadNs = 0;
    bool answered = false;
};

Answer askForExtents(AtspiAccessible *window, qint64 processId)
{
    Answer answer;
    const qint64 ranBefore = onProcessorNanoseconds(processId);
    QElapsedTimer clock;
    clock.start();
    if (AtspiComponent *component = atspi_accessible_get_component_iface(window)) {
        if (AtspiRect *rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
            answer.answered = rect->width > 0;
            g_free(rect);
        }
        g_object_unref(component);
    }
    answer.wallNs = clock.nsecsElapsed();
    answer.mainThreadNs = onProcessorNanoseconds(processId) - ranBefore;
    return answer;
}

// A package as large as a package may be (three noise images of about 4 MB, together 12 MB) is
// read, checked, normalised and installed while the interface keeps answering: every question on
// the accessibility bus during the install is answered, and the main thread never spends 100 ms
// of its own on one of them.
TEST(ThemeFilesDesktop, ATwelveMegabytePackageInstallsWhileTheInterfaceKeepsAnswering)
{
    if (!talvenor::testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    configureShownProgram();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    QTemporaryDir folder;
    ThemeDefinition definition = defaultDefinition(QStringLiteral("static"), QStringLiteral("Static"));
    definition.capsule.background.asset = ThemeAssetRole::capsuleBackground;
    definition.resultPanel.background.asset = ThemeAssetRole::panelBackground;
    definition.resultPanel.foregroundDecoration.asset = ThemeAssetRole::panelForeground;
    const QString package = folder.filePath(QStringLiteral("static.tlvtheme"));
    // Written as an attacker writes it, not through our own writer (which would shrink the
    // images): each image as large as an entry may be.
    {
        const QDateTime now = QDateTime::currentDateTime();
        ThemeArchiveWriter archive(package);
        archive.addFile(QString::fromLatin1(themePackage::kManifestPath), themeJson::encode(definition, {.isPretty = true, .hasSortedKeys = true}), now);
        quint32 seed = 2463534242u;
        for (const ThemeAssetRole role : {ThemeAssetRole::capsuleBackground, ThemeAssetRole::panelBackground,
                                          ThemeAssetRole::panelForeground}) {
            QByteArray image;
            for (int side = 1200; image.isEmpty() || image.size() > themePackage::kMaximumImageBytes; side -= 8)
                image = noisePNG(side, side, seed);
            archive.addFile(themeAssetRole::packagePath(role), image, now);
            seed = seed * 1664525u + 1013904223u;
        }
        archive.finish();
    }
    ASSERT_GE(QFileInfo(package).size(), 12'000'000);

    talvenor::testing::LaunchedProgram program;
    ASSERT_TRUE(program.start());
    OwnedAccessible window(nullptr, g_object_unref);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(window = firstWindowOf(program.processId())); }, kStartTimeoutMs))
        << program.output().toStdString();
    QTest::qWait(1000);

    openWithSecondStart(package);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    QElapsedTimer sinceOpened;
    sinceOpened.start();
    qint64 worstWallNs = 0, worstMainThreadNs = 0, questions = 0, unanswered = 0;
    bool installed = false;
    QElapsedTimer sinceLabelCheck;
    sinceLabelCheck.start();
    // Questions back to back until the new card is shown, and for two seconds more (the card's
    // first drawing of the images is part of the install a user waits through).
    QElapsedTimer sinceInstalled;
    while (sinceOpened.elapsed() < 60000 && (!installed || sinceInstalled.elapsed() < 2000)) {
        const Answer answer = askForExtents(window.get(), program.processId());
        ++questions;
        unanswered += !answer.answered;
        worstWallNs = std::max(worstWallNs, answer.wallNs);
        worstMainThreadNs = std::max(worstMainThreadNs, answer.mainThreadNs);
        QCoreApplication::processEvents();
        if (!installed && sinceLabelCheck.elapsed() > 500) {
            installed = showsLabel(program.processId(), QStringLiteral("Static"));
            if (installed)
                sinceInstalled.start();
            sinceLabelCheck.restart();
        }
    }
    ::testing::Test::RecordProperty("worstAnswerMs", int(worstWallNs / 1'000'000));
    ::testing::Test::RecordProperty("worstMainThreadMs", int(worstMainThreadNs / 1'000'000));
    std::printf("install of %lld bytes seen after %lld ms; %lld questions, worst answer %.1f ms, worst main-thread time "
                "in one answer %.1f ms\n",
                qint64(QFileInfo(package).size()), sinceOpened.elapsed() - (installed ? sinceInstalled.elapsed() : 0),
                questions, worstWallNs / 1e6, worstMainThreadNs / 1e6);
    ASSERT_TRUE(installed) << "the package's card never showed\n" << program.output().toStdString();
    EXPECT_EQ(unanswered, 0) << "of " << questions << " questions";
    EXPECT_GT(questions, 20);
    EXPECT_LT(worstMainThreadNs, 100'000'000) << "the main thread was busy " << worstMainThreadNs / 1'000'000
                                              << " ms while a question waited";
    // A main thread blocked without running (on a read, a lock) shows only in the wall clock; a
    // busy machine stretches that clock too, so its bound is loose.
    EXPECT_LT(worstWallNs, 2'000'000'000LL);
}

// The picture of a window of the program, as the screen shows it.
QImage grabScreen(const QRect &area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(area);
}

// The largest window the program shows: its main window, when only that one is shown.
std::optional<QString> largestWindowOf(qint64 processId)
{
    std::optional<QString> largest;
    qint64 largestArea = 0;
    const QString windows = talvenor::testing::runCommand(
        QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(processId)});
    for (const QString &window : windows.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const std::optional<QRect> frame = talvenor::testing::xWindowGeometry(window);
        if (frame && qint64(frame->width()) * frame->height() > largestArea) {
            largestArea = qint64(frame->width()) * frame->height();
            largest = window;
        }
    }
    return largest;
}

// Where an X window's own area lies on the screen (xdotool counts the frame's title bar in).
std::optional<QRect> windowArea(const QString &window)
{
    const QString info = talvenor::testing::runCommand(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    const auto number = [&info](const char *label) {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(label))).match(info);
        return match.hasMatch() ? std::optional(match.captured(1).toInt()) : std::nullopt;
    };
    const auto x = number("Absolute upper-left X"), y = number("Absolute upper-left Y");
    const auto width = number("Width"), height = number("Height");
    if (!x || !y || !width || !height)
        return std::nullopt;
    return QRect(*x, *y, *width, *height);
}

// The main window brought to the front, and its pixels once they stop changing.
QImage settledMainWindow(const QString &window)
{
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    const std::optional<QRect> frame = windowArea(window);
    if (!frame)
        return {};
    QImage last = grabScreen(*frame);
    for (int attempt = 0; attempt < 40; ++attempt) {
        QTest::qWait(250);
        QImage now = grabScreen(*frame);
        if (now == last)
            return now;
        last = std::move(now);
    }
    return last;
}

// A theme whose embedded font calls itself by the family the interface is drawn in: installing
// it (the gallery then draws its card with the font) leaves every pixel of the main window as
// it was; the theme's font has a family of the program's own making, used by the themed views.
TEST(ThemeFilesDesktop, AnEmbeddedFontNamedLikeTheInterfaceFontLeavesTheMainWindowsTextAsItWas)
{
    if (!talvenor::testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    configureShownProgram();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // The program draws its interface in the desktop's general font, as this process finds it.
    const QString interfaceFamily = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
    ASSERT_NE(interfaceFamily, QStringLiteral("DejaVu Serif"));
    const QByteArray serif = talvenor::testing::readFileBytes(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"));
    ASSERT_FALSE(serif.isEmpty()) << "the desktop image ships DejaVu";
    const QByteArray spoof = themeEmbeddedFonts::renamed(serif, interfaceFamily);
    ASSERT_FALSE(spoof.isEmpty());
    const ThemeFontAsset font = themeFontCheck::checkFont(spoof, ThemeFontFormat::ttf);
    ThemeDefinition definition = defaultDefinition(QStringLiteral("lookalike"), QStringLiteral("Lookalike"));
    definition.typography.font = {ThemeFontSourceKind::embedded, font.postScriptName, ThemeFontFormat::ttf};
    QTemporaryDir folder;
    const QString package = folder.filePath(QStringLiteral("lookalike.tlvtheme"));
    themePackage::write(definition, {}, font, package);

    talvenor::testing::LaunchedProgram program;
    ASSERT_TRUE(program.start());
    std::optional<QString> mainWindow;
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(mainWindow = largestWindowOf(program.processId())); }, kStartTimeoutMs))
        << program.output().toStdString();
    QTest::qWait(1500);
    const QImage before = settledMainWindow(*mainWindow);
    ASSERT_FALSE(before.isNull());

    openWithSecondStart(package);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsLabel(program.processId(), QStringLiteral("Lookalike")); }, kTimeoutMs))
        << "the package's card never showed\n" << program.output().toStdString();
    QTest::qWait(1000);
    const QImage after = settledMainWindow(*mainWindow);
    ASSERT_EQ(after.size(), before.size());
    if (after != before) {
        before.save(folder.filePath(QStringLiteral("before.png")));
        after.save(folder.filePath(QStringLiteral("after.png")));
        folder.setAutoRemove(false);
    }
    EXPECT_TRUE(after == before) << "the main window's pixels changed; pictures in " << folder.path().toStdString();
}

// A package opened while onboarding is not complete (here the user left it on its last page)
// waits, and the log says so: the program comes up on onboarding and installs nothing. Once the
// user starts using the program from the last page, the package is installed and the gallery
// comes forward on its card.
TEST(ThemeFilesDesktop, APackageOpenedBeforeOnboardingEndsIsInstalledWhenItEnds)
{
    if (!talvenor::testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    {
        PreferenceStore shared(talvenor::testing::LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue(QString::fromLatin1(LanguageManager::kLanguageKey), QStringLiteral("en")));
        ASSERT_TRUE(shared.setValue(QLatin1String(onboardingkeys::kCurrentStep), 7)); // the completion page
    }
    QTemporaryDir folder;
    const QString package = folder.filePath(QStringLiteral("harbour.tlvtheme"));
    themePackage::write(defaultDefinition(QStringLiteral("harbour"), QStringLiteral("Harbour")), {}, std::nullopt, package);
    const QString installed =
        QDir(AppPaths::fromEnvironment(QLatin1String(BundleInfo::kReleaseBundleIdentifier)).applicationSupportDirectory())
            .filePath(QStringLiteral("%1/Themes/harbour.tlvtheme").arg(QLatin1String(BundleInfo::kReleaseBundleIdentifier)));

    talvenor::testing::LaunchedProgram program;
    program.setArguments({package});
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral(R"(\[App\] Theme packages opened before onboarding is complete wait)")),
                                    kStartTimeoutMs))
        << program.output().toStdString();
    const QString start = talvenor::testing::englishText(QStringLiteral("onboarding_completion.json"),
                                                         QStringLiteral("onboarding.completion.ready"));
    ASSERT_FALSE(start.isEmpty());
    std::optional<talvenor::testing::ShownAccessible> button;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        button.reset();
        for (const talvenor::testing::ShownAccessible &shown : talvenor::testing::shownAccessibles(program.processId())) {
            if (shown.role == QLatin1String("push button") && shown.name == start && shown.isEnabled)
                button = shown;
        }
        return button.has_value();
    }, kTimeoutMs)) << "the last onboarding page's start button never opened\n" << program.output().toStdString();
    EXPECT_FALSE(QFileInfo::exists(installed)) << "installed while onboarding ran";
    EXPECT_FALSE(showsLabel(program.processId(), QStringLiteral("Harbour"))) << "the gallery opened over onboarding";

    ASSERT_TRUE(talvenor::testing::clickAt(button->frame.center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsLabel(program.processId(), QStringLiteral("Harbour")); }, kTimeoutMs))
        << "the gallery did not come forward on the package's card\n" << program.output().toStdString();
    EXPECT_TRUE(QFileInfo::exists(installed));
    const QString screenshots = QDir(talvenor::testing::buildDir()).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(screenshots);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(screenshots).filePath(QStringLiteral("theme-opened-during-onboarding.png")));
}

} // namespace
