// The real program on a headless desktop: a theme applied in the gallery dresses the capsule of a
// real take (the hotkey held, words played into the microphone, a fake speech provider). Another
// installed theme's background colour; a font of the user's own, included in the editor and added
// to the themes, drawn in the capsule's text; an image chosen in the editor and dragged in its
// previews, shown at that offset.
#include "ReadySpeechService.h"
#include "ThemeTestFonts.h"
#include "core/LanguageManager.h"
#include "fakes/FakeProviderServer.h"
#include "hotkey/HotkeyConfig.h"
#include "platform/AppPaths.h"
#include "platform/BundleInfo.h"
#include "platform/PreferenceStore.h"
#include "support/DesktopTextApplication.h"
#include "support/DesktopUserInput.h"
#include "support/LaunchedProgram.h"
#include "support/PacedMicFeeder.h"
#include "support/PixelCounts.h"
#include "support/ShownAccessibles.h"
#include "support/SpokenSpeech.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeJsonCoding.h"
#include "theme/ThemePackage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

namespace talvenor {
namespace {

using testing::ShownAccessible;

constexpr int kTimeoutMs = 20000;
constexpr int kMicRate = 48000;
constexpr auto kTranscript = "Dictated under the applied theme";
const QStringList kButtons{QStringLiteral("push button"), QStringLiteral("toggle button"), QStringLiteral("check box")};
// The desktop behind every window: the capsule's own pixels are the ones that differ from it.
const QColor kBackdrop(0x33, 0x66, 0xcc);

QImage grabScreen(const QRect &area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(area);
}

// Near-white pixels: the capsule's text (white at 0.8 over its dark background).
int inkPixels(const QImage &image)
{
    return testing::countPixelsWhere(image, [](QColor pixel) { return pixel.red() >= 170 && pixel.green() >= 170 && pixel.blue() >= 170; });
}

// The capsule's window while it is mapped, found by its title, in root coordinates.
std::optional<QRect> shownCapsule()
{
    const QString id = testing::runCommand(QStringLiteral("xdotool"),
                                           {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                            QStringLiteral("^Talvenor capsule$")})
                           .section(QLatin1Char('\n'), 0, 0)
                           .trimmed();
    if (id.isEmpty())
        return std::nullopt;
    const QString info = testing::runCommand(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    const auto field = [&info](const char *name) {
        return QRegularExpression(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(name))).match(info).captured(1).toInt();
    };
    const QRect frame(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
    return frame.isEmpty() ? std::nullopt : std::optional<QRect>(frame);
}

// The last shown object of this name of one of the roles.
std::optional<ShownAccessible> shown(qint64 processId, const QStringList &roles, const QString &name)
{
    std::optional<ShownAccessible> found;
    for (const ShownAccessible &object : testing::shownAccessibles(processId)) {
        if ((roles.isEmpty() || roles.contains(object.role)) && object.name == name)
            found = object;
    }
    return found;
}

QString listed(qint64 processId)
{
    QStringList seen;
    for (const ShownAccessible &object : testing::shownAccessibles(processId))
        seen << object.role + QStringLiteral(":") + object.name + QStringLiteral("=") + object.content;
    return seen.join(QStringLiteral(" | "));
}

// The default theme under another id and name.
ThemeDefinition defaultThemeAs(const QString &id, const QString &name)
{
    ThemeDefinition definition = themeJson::decode<ThemeDefinition>(
        testing::readFileBytes(testing::sourceDir() + QStringLiteral("/resources/Themes/default/manifest.json")));
    definition.id = id;
    definition.name = name;
    return definition;
}

// What a take's capsule showed: the last frame while it recorded, and every frame of its
// completed look.
struct TakeFrames {
    QRect recordingFrame; // the capsule's window while it recorded, in root coordinates
    QImage recording;
    QList<QImage> completed;
};

// A user past onboarding with a ready speech service (a fake one on this machine) and the default
// hotkey held to record, a text field in front, and the program started hidden and in English.
class AppliedThemeTake : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        if (!testing::hasSpeechTools())
            GTEST_SKIP() << "needs espeak-ng and sox";
        ASSERT_EQ(QProcess::execute(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), kBackdrop.name()}), 0);
        ASSERT_TRUE(m_provider.start());
        m_provider.setDefaultAnswer(
            testing::FakeProviderAnswer::delayedText({QString::fromLatin1(kTranscript)}, std::chrono::milliseconds(800)));

        PreferenceStore shared(testing::LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.onboardingCompletedV2"), true));
        ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.startHidden"), true));
        ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.showWarmupSuccessHint"), false));
        ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.lastThemeAuthor"), QStringLiteral("Ada")));
        ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.recordingHotkeyInteractionMode"), QStringLiteral("hold")));
        ASSERT_TRUE(shared.setValue(QString::fromLatin1(LanguageManager::kLanguageKey), QStringLiteral("en")));
        HotkeyConfig::save(HotkeyConfig::defaultConfig(), shared);
        ASSERT_TRUE(testing::storeSpeechService(shared, m_keyringOwner,
                                                testing::customSpeechService(m_provider.baseUrl() + QStringLiteral("/v1")),
                                                QStringLiteral("sk-applied-theme-test")));

        m_words.emplace(testing::spokenSpeech(m_folder.path(), QStringLiteral("take"),
                                              QStringLiteral("Please send the quarterly report to everyone"), kMicRate));
        ASSERT_GT(m_words->size(), std::size_t(kMicRate)) << "espeak-ng and sox made no speech";
        m_microphone.emplace(qEnvironmentVariable("WD_MIC_FIFO"), m_words->source());

        // A font of the user's own, there before the program reads the installed fonts.
        const QString fonts = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("fonts"));
        ASSERT_TRUE(QDir().mkpath(fonts));
        m_font = testing::boxGlyphFont(QStringLiteral("BoxProbe-Regular"),
                                       {QStringLiteral("Box Probe"), QStringLiteral("Regular"), QStringLiteral("Box Probe Regular")});
        QFile font(fonts + QStringLiteral("/box-probe.ttf"));
        ASSERT_TRUE(font.open(QIODevice::WriteOnly));
        ASSERT_EQ(font.write(m_font), m_font.size());
        font.close();

        ASSERT_FALSE(m_field.activate().isEmpty());
        ASSERT_TRUE(m_program.start());
        ASSERT_TRUE(m_program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh .*listenEligible=true)")),
                                          kTimeoutMs))
            << m_program.output().toStdString();
        QTest::qWait(500);
    }

    qint64 process() const { return m_program.processId(); }

    // The themes folder of the program's installation.
    static QString themesFolder()
    {
        return QDir(AppPaths::fromEnvironment(QLatin1String(BundleInfo::kReleaseBundleIdentifier)).applicationSupportDirectory())
            .filePath(QStringLiteral("%1/Themes").arg(QLatin1String(BundleInfo::kReleaseBundleIdentifier)));
    }

    // Opens the package with a second start, which brings the gallery forward on its card.
    void openInGallery(const ThemeDefinition &definition, const ThemeAssetData &assets = {})
    {
        const QString package = m_folder.filePath(definition.id + QStringLiteral(".tlvtheme"));
        themePackage::write(definition, assets, std::nullopt, package);
        QProcess second;
        second.start(QDir(testing::buildDir()).filePath(QStringLiteral("bin/talvenor")), {package});
        ASSERT_TRUE(second.waitForFinished(kTimeoutMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(process(), {QStringLiteral("label")}, definition.name).has_value(); },
                                    kTimeoutMs))
            << listed(process()).toStdString();
    }

    // The push button in the footer of the card whose name label is `name`: beside the label.
    std::optional<ShownAccessible> cardButton(const QString &name)
    {
        const auto label = shown(process(), {QStringLiteral("label")}, name);
        if (!label)
            return std::nullopt;
        std::optional<ShownAccessible> nearest;
        for (const ShownAccessible &object : testing::shownAccessibles(process())) {
            if (object.role != QStringLiteral("push button")
                || (object.name != QStringLiteral("Apply") && object.name != QStringLiteral("Applied")))
                continue;
            const int rise = std::abs(object.frame.center().y() - label->frame.center().y());
            const int reach = object.frame.left() - label->frame.left();
            if (rise <= 30 && reach > 0 && reach < 400
                && (!nearest || reach < nearest->frame.left() - label->frame.left()))
                nearest = object;
        }
        return nearest;
    }

    // Clicks the card's Apply; its button comes to read Applied.
    void applyInGallery(const QString &name)
    {
        std::optional<ShownAccessible> apply;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (apply = cardButton(name)).has_value(); }, kTimeoutMs))
            << listed(process()).toStdString();
        ASSERT_EQ(apply->name, QStringLiteral("Apply"));
        ASSERT_TRUE(apply->isEnabled);
        ASSERT_TRUE(testing::clickOnScreen(apply->frame.center()));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto button = cardButton(name);
                return button && button->name == QStringLiteral("Applied");
            },
            kTimeoutMs))
            << listed(process()).toStdString();
    }

    // One take into the field: the hotkey held while the words play, the capsule's pixels grabbed
    // while it records and as long as it shows the completed take.
    TakeFrames take()
    {
        TakeFrames frames;
        if (m_field.activate().isEmpty()) {
            ADD_FAILURE() << "the text field did not come forward";
            return frames;
        }
        QTest::qWait(300);
        const qsizetype started = m_program.output().count(QStringLiteral("[App] Recording started after first audio buffer"));
        const qsizetype completed = m_program.output().count(QStringLiteral("[Capsule] show mode=completed"));
        const qsizetype hidden = m_program.output().count(QStringLiteral("[Capsule] hidden"));
        EXPECT_TRUE(testing::runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}));
        std::optional<QRect> capsule;
        const bool isRecording =
            QTest::qWaitFor(
                [&] {
                    return m_program.output().count(QStringLiteral("[App] Recording started after first audio buffer")) > started;
                },
                kTimeoutMs)
            && QTest::qWaitFor([&] { return (capsule = shownCapsule()).has_value(); }, kTimeoutMs);
        if (isRecording) {
            QTest::qWait(400);
            m_words->play(m_microphone->framesWritten());
            QTest::qWait(int(m_words->size() * 1000 / kMicRate));
            frames.recordingFrame = *capsule;
            frames.recording = grabScreen(*capsule);
        }
        EXPECT_TRUE(testing::runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")}));
        if (!isRecording) {
            ADD_FAILURE() << "no recording capsule\n" << m_program.output().toStdString();
            return frames;
        }
        if (!QTest::qWaitFor([&] { return m_program.output().count(QStringLiteral("[Capsule] show mode=completed")) > completed; },
                             kTimeoutMs)) {
            ADD_FAILURE() << "the take never completed\n" << m_program.output().toStdString();
            return frames;
        }
        // The completed look until it goes, a frame every 100 ms.
        for (int index = 0; index < 30 && m_program.output().count(QStringLiteral("[Capsule] hidden")) == hidden; ++index) {
            if ((capsule = shownCapsule()))
                frames.completed << grabScreen(*capsule);
            QTest::qWait(100);
        }
        EXPECT_TRUE(m_field.waitForOutput(QByteArray("line.text=") + kTranscript + '\n', kTimeoutMs))
            << m_program.output().toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_program.output().count(QStringLiteral("[Capsule] hidden")) > hidden; },
                                    kTimeoutMs));
        return frames;
    }

    // Opens the editor on an untitled theme through the gallery's New Theme.
    void openEditor()
    {
        const auto newTheme = shown(process(), {QStringLiteral("push button")}, QStringLiteral("New Theme"));
        ASSERT_TRUE(newTheme.has_value()) << listed(process()).toStdString();
        ASSERT_TRUE(testing::clickOnScreen(newTheme->frame.center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(process(), kButtons, QStringLiteral("Theme Information")).has_value(); },
                                    kTimeoutMs))
            << listed(process()).toStdString();
        QTest::qWait(500);
    }

    bool click(const QString &name)
    {
        std::optional<ShownAccessible> button;
        if (!QTest::qWaitFor([&] { return (button = shown(process(), kButtons, name)).has_value(); }, kTimeoutMs))
            return false;
        return testing::clickOnScreen(button->frame.center());
    }

    // The editor's Add to Themes: the untitled theme's package lands in the themes folder.
    QString addToThemes()
    {
        const QString package = QDir(themesFolder()).filePath(QStringLiteral("untitled-theme.tlvtheme"));
        if (!click(QStringLiteral("Add to Themes"))) {
            ADD_FAILURE() << listed(process()).toStdString();
            return {};
        }
        if (!QTest::qWaitFor([&] { return QFile::exists(package); }, kTimeoutMs)) {
            ADD_FAILURE() << "no package in " << themesFolder().toStdString() << "\n" << m_program.output().toStdString();
            return {};
        }
        return package;
    }

    QTemporaryDir m_folder;
    QObject m_keyringOwner;
    testing::FakeOpenAICompatibleServer m_provider;
    testing::DesktopTextApplication m_field;
    testing::LaunchedProgram m_program;
    std::optional<testing::SpeechCue> m_words;
    std::optional<testing::PacedMicFeeder> m_microphone;
    QByteArray m_font;
};

TEST_F(AppliedThemeTake, AnotherThemeAppliedInTheGalleryGivesTheRealCapsuleItsBackground)
{
    const QColor meadow(31, 191, 77);
    ThemeDefinition definition = defaultThemeAs(QStringLiteral("meadow"), QStringLiteral("Meadow"));
    definition.palette.accent = {meadow.redF(), meadow.greenF(), meadow.blueF()};
    definition.capsule.background.color.role = ThemeColorRole::accent;
    definition.capsule.background.color.opacity = 1.0;

    const TakeFrames plain = take();
    ASSERT_FALSE(plain.recording.isNull());
    EXPECT_LT(testing::pixelsNear(plain.recording, meadow, 12), 20) << "the default capsule is already green";

    ASSERT_NO_FATAL_FAILURE(openInGallery(definition));
    ASSERT_NO_FATAL_FAILURE(applyInGallery(QStringLiteral("Meadow")));
    const auto defaultCard = cardButton(QStringLiteral("Default Theme"));
    ASSERT_TRUE(defaultCard.has_value());
    EXPECT_EQ(defaultCard->name, QStringLiteral("Apply"));

    const TakeFrames dressed = take();
    ASSERT_FALSE(dressed.recording.isNull());
    const int area = dressed.recordingFrame.width() * dressed.recordingFrame.height();
    // Most of a 200 × 36 capsule (its text and waveform aside) in the theme's colour.
    EXPECT_GT(testing::pixelsNear(dressed.recording, meadow, 12), 3000)
        << "of " << area << " pixels, " << testing::pixelsNear(dressed.recording, meadow, 12) << " in the theme's green";
    ASSERT_FALSE(dressed.completed.isEmpty());
    // The completed look in the theme's colour; the last grab may come just after the capsule went.
    int mostInMeadow = 0;
    for (const QImage &frame : dressed.completed)
        mostInMeadow = std::max(mostInMeadow, testing::pixelsNear(frame, meadow, 12));
    EXPECT_GT(mostInMeadow, 2000);
}

TEST_F(AppliedThemeTake, AFontIncludedInTheEditorDrawsTheRealCapsulesText)
{
    // The completed capsule's text in the system font first.
    const TakeFrames system = take();
    ASSERT_FALSE(system.completed.isEmpty());
    int systemInk = 0;
    for (const QImage &frame : system.completed)
        systemInk = std::max(systemInk, inkPixels(frame));
    ASSERT_GT(systemInk, 30) << "no text in the completed capsule";

    ASSERT_NO_FATAL_FAILURE(openInGallery(defaultThemeAs(QStringLiteral("inkwell"), QStringLiteral("Inkwell"))));
    ASSERT_NO_FATAL_FAILURE(openEditor());
    ASSERT_TRUE(click(QStringLiteral("Global"))) << listed(process()).toStdString();
    ASSERT_TRUE(click(QStringLiteral("Font"))) << listed(process()).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_program.visibleWindow(QSize(360, 420)).has_value(); }, kTimeoutMs));
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("type"), QStringLiteral("box probe")}));
    QTest::qWait(300);
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")}));
    ASSERT_TRUE(click(QStringLiteral("Include Font"))) << listed(process()).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(process(), {QStringLiteral("label")}, QStringLiteral("box-probe.ttf")).has_value(); },
                                kTimeoutMs))
        << listed(process()).toStdString();

    const QString package = addToThemes();
    ASSERT_FALSE(package.isEmpty());
    const QByteArray packageBytes = testing::readFileBytes(package);
    EXPECT_TRUE(packageBytes.contains("assets/theme-font.ttf")) << "no font entry in the package";
    const ThemeRecord installed = themePackage::read(package);
    ASSERT_TRUE(installed.fontAsset.has_value());
    EXPECT_EQ(installed.fontAsset->data, m_font);

    ASSERT_NO_FATAL_FAILURE(applyInGallery(QStringLiteral("Untitled Theme")));
    const TakeFrames boxed = take();
    ASSERT_FALSE(boxed.completed.isEmpty());
    int boxedInk = 0;
    for (const QImage &frame : boxed.completed)
        boxedInk = std::max(boxedInk, inkPixels(frame));
    // Each letter a filled box: far more ink than the same words in the system font.
    EXPECT_GT(boxedInk, systemInk * 3 / 2) << systemInk << " text pixels in the system font, " << boxedInk << " in the theme's";
}

// A 4096 × 1024 picture whose red channel counts its columns at half resolution, modulo 256, the
// same in every row: halved, column x of the image has red x mod 256.
QByteArray countingColumnsPng()
{
    QImage image(4096, 1024, QImage::Format_RGB32);
    for (int x = 0; x < image.width(); ++x) {
        const QRgb colour = qRgb((x / 2) % 256, 200, 40);
        for (int y = 0; y < image.height(); ++y)
            image.setPixel(x, y, colour);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Where along the row the red channel falls from high to low within three pixels: the last pixel
// before the image's column 1024 (or another multiple of 256); the one nearest `middle`, in the
// row's coordinates.
std::optional<int> redWrapNearest(const QImage &image, int row, int middle)
{
    std::optional<int> nearest;
    for (int x = 0; x + 3 < image.width(); ++x) {
        if (image.pixelColor(x, row).red() >= 200 && image.pixelColor(x + 3, row).red() <= 60) {
            int fall = x;
            while (fall < x + 3 && image.pixelColor(fall + 1, row).red() >= 128)
                ++fall;
            if (!nearest || std::abs(fall - middle) < std::abs(*nearest - middle))
                nearest = fall;
            x += 3;
        }
    }
    return nearest;
}

TEST_F(AppliedThemeTake, AnImageDraggedInTheEditorShowsAtItsOffsetInTheRealCapsule)
{
    const QString picture = m_folder.filePath(QStringLiteral("columns.png"));
    {
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(countingColumnsPng());
    }
    ASSERT_NO_FATAL_FAILURE(openInGallery(defaultThemeAs(QStringLiteral("inkwell"), QStringLiteral("Inkwell"))));
    ASSERT_NO_FATAL_FAILURE(openEditor());
    ASSERT_TRUE(click(QStringLiteral("Select an Object")));
    ASSERT_TRUE(click(QStringLiteral("Capsule")));
    if (!shown(process(), kButtons, QStringLiteral("Image"))) {
        ASSERT_TRUE(click(QStringLiteral("Capsule"))) << listed(process()).toStdString();
    }
    ASSERT_TRUE(click(QStringLiteral("Image"))) << listed(process()).toStdString();
    ASSERT_TRUE(click(QStringLiteral("Choose Image…"))) << listed(process()).toStdString();
    // The dialog opens with its file name field focused.
    QTest::qWait(1500);
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), picture}));
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shown(process(), {QStringLiteral("label")}, QStringLiteral("2048 × 512 px")).has_value(); }, kTimeoutMs))
        << listed(process()).toStdString();
    QTest::qWait(500);

    // Dragged 40 points to the right by the image in the recording capsule's cell.
    const auto title = shown(process(), {QStringLiteral("label")}, QStringLiteral("Capsule States"));
    ASSERT_TRUE(title.has_value()) << listed(process()).toStdString();
    const QPoint grip = title->frame.topLeft() + QPoint(141, 59);
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y()),
                                     QStringLiteral("mousedown"), QStringLiteral("1")}));
    for (int step = 1; step <= 4; ++step) {
        ASSERT_TRUE(testing::runXdotool({QStringLiteral("mousemove"), QString::number(grip.x() + step * 10),
                                         QString::number(grip.y())}));
        QTest::qWait(60);
    }
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QTest::qWait(500);

    const QString package = addToThemes();
    ASSERT_FALSE(package.isEmpty());
    const ThemeRecord installed = themePackage::read(package);
    const ThemeOffset offset = installed.definition.capsule.background.offset;
    EXPECT_NEAR(offset.x, 40.0, 1.0) << "the drag did not reach the package";
    EXPECT_EQ(offset.y, 0.0);
    ASSERT_NO_FATAL_FAILURE(applyInGallery(QStringLiteral("Untitled Theme")));

    const TakeFrames dressed = take();
    ASSERT_FALSE(dressed.recording.isNull());
    // The image reaches far beyond the capsule, which its window takes in: the capsule stands
    // centred on the screen and in the middle of its window's height (the image is not moved
    // up or down). A row in the capsule's top inset, clear of the waveform.
    const int row = dressed.recording.height() / 2 - 14;
    const double middle = QGuiApplication::primaryScreen()->geometry().width() / 2.0;
    const std::optional<int> wrap = redWrapNearest(dressed.recording, row, int(middle) - dressed.recordingFrame.x());
    ASSERT_TRUE(wrap.has_value()) << "the image's columns do not show in the capsule";
    // The image is centred on the capsule and then moved by its offset: its column 1024 stands
    // that far right of the capsule's middle.
    EXPECT_NEAR(dressed.recordingFrame.x() + *wrap + 1 - middle, offset.x, 3)
        << "the image's column 1024 stands at x " << dressed.recordingFrame.x() + *wrap + 1 << " on the screen";
}

} // namespace
} // namespace talvenor
