// The onboarding set-up pages in the desktop's light and dark palettes, in English and Chinese
// (the Chinese ones end in -zh-Hans): saved as <build>/screenshots/onboarding-<page>-<state>-<look>.png.
#include "LocalizationFixture.h"
#include "SetupPageDoubles.h"

#include "onboarding/setup/ClipHotkeyDemoAudio.h"
#include "onboarding/setup/OnboardingHotkeyDemoCard.h"
#include "onboarding/setup/OnboardingHotkeyDemoController.h"
#include "onboarding/setup/OnboardingHotkeyStep.h"
#include "hotkey/HotkeyKeycapFeedback.h"
#include "hotkey/RecordingHotkeyInteractionSettings.h"
#include "platform/KeyboardLayout.h"
#include "platform/LocalKeyEventInterceptor.h"
#include "support/PixelCounts.h"
#include "theme/ThemeStore.h"
#include "onboarding/setup/OnboardingMicrophoneStep.h"
#include "onboarding/setup/OnboardingPermissionsStep.h"
#include "onboarding/practice/OnboardingCoordinator.h"
#include "onboarding/window/OnboardingShell.h"
#include "platform/PreferenceStore.h"
#include "support/ManualClock.h"
#include "platform/AudioFileReader.h"
#include "theme_editor/previews/ThemeEditorPreviewController.h"
#include "support/DarkDesktopPalette.h"
#include "ui/AppFocusRegistry.h"
#include "ui/AppPalette.h"
#include "ui/SymbolImage.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// The Default Theme as the program installs it: the package the build makes.
ThemeRecord shippedDefaultThemeRecord()
{
    // Reads from the build directory, so the theme package has to be built before the tests that
    // draw the demo card are run.
    return builtInDefaultTheme::record(QDir(buildDir()).filePath(QStringLiteral("resources/Themes/default.tlvtheme")));
}

// Answers "k" for every key code, so the keycaps in the pictures do not depend on the keyboard
// layout of the machine.
class LetterKeyLayout final : public KeyboardLayout {
public:
    QString keyCharacter(std::uint16_t) const override { return QStringLiteral("k"); }
};

// The parameter is the look, true for dark. Each test loops over its own scenes inside one run,
// building fresh objects for each, and passes its widget through render() and fileName(), so the
// pictures share one style, one pixel format and one naming scheme.
class OnboardingSetupScreens : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // Set before standardPalette() is asked for below, since the light palette is that of the
        // current style.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        // Kept for TearDown(), because the palette is shared by the whole application and would
        // otherwise leak into later tests.
        m_previous = QApplication::palette();
        QApplication::setPalette(GetParam() ? talvenor::testing::darkDesktopPalette() : QApplication::style()->standardPalette());
    }
    void TearDown() override { QApplication::setPalette(m_previous); }

    // Sizes the widget before showing it, then runs the event loop three times, because one round
    // of layout can post another. The result has no alpha, so its pixels can be compared with
    // plain colours.
    static QImage render(QWidget &page, QSize size)
    {
        page.resize(size);
        page.show();
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        return page.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Also creates the folder, so callers can save at once. The language suffix travels in the
    // subject and the look comes last: "permissions-recovery-zh-Hans" in the dark run gives
    // "onboarding-permissions-recovery-zh-Hans-dark.png".
    static QString fileName(const QString &subject)
    {
        const QString folder = QDir(buildDir()).filePath(QStringLiteral("screenshots"));
        QDir().mkpath(folder);
        return QDir(folder).filePath(
            QStringLiteral("onboarding-%1-%2.png").arg(subject, GetParam() ? QStringLiteral("dark") : "light"));
    }

    QPalette m_previous;
    // English is the base for every test here; those that also draw Chinese put a second
    // ScopedLanguage over it for each pass of their loop.
    const ScopedLanguage m_language{AppLanguage::en};
};

// Draws three scenes in two languages, six pictures for each look. Beyond saving them, it measures
// the privacy card and the switch rows in the shell's coordinates.
TEST_P(OnboardingSetupScreens, PermissionsPage)
{
    struct PermissionScene {
        const char *name;
        bool microphone;
        bool accessibility;
        bool recovery;
        // Empty when the launch setting reports no error; the recovery scene carries a message.
        QString launchError;
    };
    const PermissionScene scenes[] = {
        {"nothing-granted", false, false, false, {}},
        {"recovery", true, false, true, QStringLiteral("The autostart folder is read-only.")},
        {"all-granted", true, true, false, {}},
    };
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        // Lives for one pass of the loop and must come before the page, whose texts are made while
        // it is in force.
        const ScopedLanguage shownLanguage(language);
        const QString suffix = language == AppLanguage::en ? QString() : QStringLiteral("-zh-Hans");
        for (const PermissionScene &scene : scenes) {
            ScriptedPermissions permissions;
            permissions.microphone = scene.microphone;
            permissions.accessibility = scene.accessibility;
            permissions.recovery = scene.recovery;
            ScriptedLaunchSettings launch;
            launch.error = scene.launchError;
            // The launch switch follows the accessibility flag, so it is on only in the
            // all-granted scene.
            launch.enabled = scene.accessibility;
            // As the window shows it: the page in the shell, its privacy card in the preview column.
            QTemporaryDir folder;
            PreferenceStore store(folder.filePath(QStringLiteral("shared.json")));
            ManualClock clock;
            OnboardingCoordinator coordinator(OnboardingCoordinator::Dependencies{
                .steps = onboardingStep::allSteps(), .startStep = OnboardingStep::permissions, .defaults = store, .clock = clock});
            // The page and its preview are handed to the shell, while the scripted objects they
            // refer to are locals declared earlier, so those outlive the shell.
            auto *page = new OnboardingPermissionsStep({.permissions = permissions, .launchSettings = launch, .advance = [] {}});
            OnboardingShell shell({.coordinator = coordinator, .clock = clock, .reduceMotion = true, .actions = page,
                                   .preview = page->preview()});
            const QImage image = render(shell, QSize(1080, 703));
            EXPECT_TRUE(image.save(fileName(QStringLiteral("permissions-") + QLatin1String(scene.name) + suffix)));

            // The privacy card's body keeps the preview column's insets, and is white in either scheme.
            const auto *card = shell.findChild<OnboardingCard *>(QStringLiteral("onboarding-privacy-card"));
            // The card is dereferenced right below, so a missing one has to end the test.
            ASSERT_NE(card, nullptr);
            const QRect cardFrame(card->mapTo(&shell, QPoint(0, 0)), card->size());
            // The card widget is larger than its visible body because it makes room for the
            // shadow, so those margins come off before the insets are measured.
            const QRect cardBody = cardFrame.marginsRemoved(card->shadowMargins());
            // The body starts 32 pixels into the preview column and leaves 32 on the right as
            // well, which is where the 64 in the width check comes from.
            EXPECT_EQ(cardBody.left(), shell.width() - OnboardingShell::kPreviewWidth + 32) << scene.name;
            EXPECT_EQ(cardBody.width(), OnboardingShell::kPreviewWidth - 64) << scene.name;
            int whitePixels = 0;
            for (int y = cardFrame.top(); y <= cardFrame.bottom(); ++y)
                for (int x = cardFrame.left(); x <= cardFrame.right(); ++x)
                    whitePixels += image.pixelColor(x, y).lightness() >= 250 ? 1 : 0;
            // The count runs over the whole frame, shadow margins included, and text and icons
            // take their share too, so a third of the area is asked for instead of nearly all of
            // it.
            EXPECT_GT(whitePixels, cardFrame.width() * cardFrame.height() / 3) << scene.name;
            // Every switch's label lies whole inside its row, at the height its wrapped text needs.
            for (const char *rowName : {"accessibility-switch-row", "microphone-switch-row"}) {
                const QWidget *row = shell.findChild<QWidget *>(QLatin1String(rowName));
                ASSERT_NE(row, nullptr);
                const QLabel *label = row->findChild<QLabel *>();
                ASSERT_NE(label, nullptr);
                EXPECT_TRUE(row->rect().contains(label->geometry())) << rowName << " " << scene.name;
                // A wrapped label squeezed below this height would cut off its last line, even
                // though its rectangle still lay inside the row.
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << rowName << " " << scene.name;
                // The row's right edge, in the shell's coordinates, has to end before the preview
                // column begins.
                EXPECT_LT(row->mapTo(&shell, QPoint(row->width(), 0)).x(), shell.width() - OnboardingShell::kPreviewWidth);
            }
        }
    }
}

// Takes the microphone check through four states in two languages. The bench supplies the page's
// dependencies and the clock, and the phase, level and silence are set through it by hand.
TEST_P(OnboardingSetupScreens, MicrophonePage)
{
    using Phase = OnboardingPracticePhase;
    struct MicrophoneScene {
        const char *name;
        Phase phase;
        float level;
        bool silentForLong;
        // Compared only as zero or more than zero: the 12 of the listening scene says that some
        // segments are lit, and the exact number is not checked.
        int litSegments;
    };
    const MicrophoneScene scenes[] = {
        {"connecting", Phase::starting, 0, false, 0},
        {"listening", Phase::monitoring, 0.05f, false, 12},
        {"no-signal", Phase::monitoring, 0, true, 0},
        {"failed", Phase::failed, 0, false, 0},
    };
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        const ScopedLanguage shownLanguage(language);
        const QString suffix = language == AppLanguage::en ? QString() : QStringLiteral("-zh-Hans");
        for (const MicrophoneScene &scene : scenes) {
            MicrophonePageBench bench;
            // As the window shows it: the page in the shell, its check in the preview card.
            QTemporaryDir folder;
            PreferenceStore store(folder.filePath(QStringLiteral("shared.json")));
            OnboardingCoordinator coordinator(OnboardingCoordinator::Dependencies{
                .steps = onboardingStep::allSteps(), .startStep = OnboardingStep::microphone, .defaults = store, .clock = bench.clock});
            auto *page = new OnboardingMicrophoneStep(bench.pageDependencies());
            // The title is localized at this moment, so the card has to be built after the
            // language has been set.
            auto *card = new OnboardingPreviewCard(localizedString("onboarding.microphone.preview_title"),
                                                   symbolImage::icon(QStringLiteral("mic"), QColor::fromRgbF(0.09f, 0.13f, 0.11f), 14),
                                                   page->preview(), Qt::AlignTop | Qt::AlignLeft);
            OnboardingShell frame({.coordinator = coordinator, .clock = bench.clock, .reduceMotion = true,
                                   .layout = {.horizontalInset = 32, .previewVerticalInset = 48}, .actions = page, .preview = card});
            frame.resize(1080, 703);
            frame.show();
            // The device, and the error for the failed scene, are in place before move() is
            // called, so whatever answers the phase change can already read them.
            bench.check.device = QStringLiteral("USB Microphone");
            if (scene.phase == Phase::failed)
                bench.check.error = QStringLiteral("The selected microphone is not available");
            bench.check.move(scene.phase);
            // The second argument is true only for a level above zero, so of the four scenes just
            // the listening one, at 0.05, counts as heard.
            bench.check.hear(scene.level, scene.level > 0);
            // Nine seconds of silence pass on the manual clock without any real waiting; they set
            // the no-signal scene apart from a check that has only just begun.
            if (scene.silentForLong)
                bench.clock.advance(std::chrono::seconds(9));
            // The shell does not ask the page by itself here, so the answer is passed on after the
            // phase has changed and before the picture is taken.
            frame.setCanContinue(page->canContinue());
            const QImage image = render(frame, QSize(1080, 703));
            EXPECT_TRUE(image.save(fileName(QStringLiteral("microphone-") + QLatin1String(scene.name) + suffix)));
            // The card keeps the column's insets, its shadow inside its own bounds.
            const QRect cardShape = QRect(card->mapTo(&frame, QPoint(0, 0)), card->size()).marginsRemoved(card->shadowMargins());
            EXPECT_EQ(cardShape.left(), frame.width() - OnboardingShell::kPreviewWidth + 32) << scene.name;
            EXPECT_EQ(cardShape.width(), OnboardingShell::kPreviewWidth - 64) << scene.name;
            // Lit segments are drawn in the selection colour, left to right.
            const QColor selection = appPalette::brandSelection();
            int litColumns = 0;
            // Picks one pixel row, 35 pixels below the meter's top edge, to look for lit segments
            // in.
            const int meterRow = frame.findChild<QWidget *>(QStringLiteral("microphone-level-meter"))
                                     ->mapTo(&frame, QPoint(0, 35))
                                     .y();
            // Starts at the middle of the frame, x = 540, because the meter is in the preview
            // column; the same colour used in the left half is not counted.
            for (int x = image.width() / 2; x < image.width(); ++x)
                if (image.pixelColor(x, meterRow) == selection)
                    ++litColumns;
            // Both sides are reduced to yes or no, so this also fails when a scene that should be
            // dark lights anything.
            EXPECT_EQ(litColumns > 0, scene.litSegments > 0) << scene.name;
        }
    }
}

// Plays the demo card through five phases in hold mode. Time passes only through the manual clock,
// so how long the key is held and how long after its release the picture is taken decide which
// phase is seen.
TEST_P(OnboardingSetupScreens, HotkeyDemoPhases)
{
    using namespace std::chrono_literals;
    using Key = RecordingHotkeyPhysicalEvent;
    struct DemoScene {
        const char *name;
        std::chrono::milliseconds heldFor;
        // Absent means the key is not released: in the recording scene it is still held when the
        // picture is taken.
        std::optional<std::chrono::milliseconds> afterRelease;
        bool clipPresent;
    };
    const DemoScene scenes[] = {
        {"waiting", 0ms, std::nullopt, true},     {"recording", 900ms, std::nullopt, true},
        {"processing", 2500ms, 660ms, true},      {"success", 1200ms, 2500ms, true},
        {"error", 0ms, std::nullopt, false},
    };
    for (const DemoScene &scene : scenes) {
        ManualClock clock;
        const std::unique_ptr<AudioFileReader> reader = AudioFileReader::createWav();
        // The error scene gets a path that leads to no file. The provider still returns a path, so
        // the failure arises from reading the clip and not from the lack of one.
        const QString clipPath = scene.clipPresent ? QDir(sourceDir()).filePath(QStringLiteral("resources/asr-verify.wav"))
                                                   : QStringLiteral("/nonexistent.wav");
        ThemeEditorPreviewController preview(
            {.clock = clock, .reader = *reader, .audioURLProvider = [clipPath] { return std::optional(clipPath); }});
        ClipHotkeyDemoAudio audio(preview);
        OnboardingHotkeyDemoController demo({.clock = clock, .audio = audio, .clearKeycapFeedback = [] {}});
        HotkeyKeycapFeedback keycaps;
        LetterKeyLayout keys;
        OnboardingHotkeyDemoCard card(
            {.controller = demo, .levels = audio.levels(), .mode = RecordingHotkeyInteractionMode::hold,
             .isWindowFocused = [] { return true; }, .theme = [] { return shippedDefaultThemeRecord(); },
             .hotkey = HotkeyConfig::defaultConfig(), .keycaps = {keycaps, keys, *LanguageManager::shared()}});
        card.resize(400, 300);
        card.show();
        // Sends whichever event it is given, so it serves the release as well as the press.
        const auto press = [&](Key key) {
            demo.handleKey(key, RecordingHotkeyInteractionMode::hold, RecordingHotkeyKind::combination);
        };
        // The string_view makes this a comparison of text; two plain character pointers would be
        // compared by address.
        if (std::string_view(scene.name) != "waiting") {
            press(Key::down);
            // Frame by frame, each block analysed before the next is shown, as in real time.
            for (auto held = 0ms; held < scene.heldFor; held += 34ms) {
                preview.spectrumDriver().waitUntilIdle();
                clock.advance(34ms);
            }
        }
        // The delay after release tells the last phases apart: 660 ms is soon enough to catch the
        // processing, 2500 ms is late enough to show its success.
        if (scene.afterRelease) {
            press(Key::up);
            clock.advance(*scene.afterRelease);
        }
        const QImage image = render(card, QSize(400, 300));
        EXPECT_TRUE(image.save(fileName(QStringLiteral("hotkey-demo-") + QLatin1String(scene.name))));
        // Something is drawn in the stage for every phase but the waiting one.
        const QImage stage = image.copy(0, 60, image.width(), 160);
        // The card's plain fill, sampled at (30, 65) of the card. The count below begins at x =
        // 40, so this column stays outside it.
        const QColor cardFill = stage.pixelColor(30, 5);
        int drawn = 0;
        for (int y = 0; y < stage.height(); ++y)
            for (int x = 40; x < stage.width() - 40; ++x)
                if (stage.pixelColor(x, y) != cardFill)
                    ++drawn;
        // Works both ways: the four active scenes need more than 50 differing pixels, and the
        // waiting one must have no more than that.
        EXPECT_EQ(drawn > 50, std::string_view(scene.name) != "waiting") << scene.name;
    }
}

// Draws the hotkey page beside its demo card, in two languages, and checks when the page lets the
// user continue. The preferences live in a fresh folder for each scene, so no choice carries over.
TEST_P(OnboardingSetupScreens, HotkeyPage)
{
    using namespace std::chrono_literals;
    struct HotkeyScene {
        const char *name;
        bool completeDemo;
        bool recordingKey;
    };
    // The recording-key scene completes the demo as well, so that only the running recorder can be
    // what holds Continue back.
    const HotkeyScene scenes[] = {
        {"waiting", false, false},
        {"completed", true, false},
        {"recording-key", true, true},
    };
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        const ScopedLanguage shownLanguage(language);
        const QString suffix = language == AppLanguage::en ? QString() : QStringLiteral("-zh-Hans");
        for (const HotkeyScene &scene : scenes) {
            QTemporaryDir folder;
            PreferenceStore store(folder.filePath(QStringLiteral("prefs.json")));
            RecordingHotkeyInteractionSettings interaction(store);
            ManualClock clock;
            const std::unique_ptr<AudioFileReader> reader = AudioFileReader::createWav();
            const QString clipPath = QDir(sourceDir()).filePath(QStringLiteral("resources/asr-verify.wav"));
            ThemeEditorPreviewController preview(
                {.clock = clock, .reader = *reader, .audioURLProvider = [clipPath] { return std::optional(clipPath); }});
            ClipHotkeyDemoAudio audio(preview);
            OnboardingHotkeyDemoController demo({.clock = clock, .audio = audio, .clearKeycapFeedback = [] {}});
            // Stands in for the stored hotkey: the page reads and writes this local through
            // references, so it has to outlive the page, which is declared further down.
            HotkeyConfig current = HotkeyConfig::defaultConfig();
            LetterKeyLayout keys;
            LocalKeyEventInterceptor interceptor;
            HotkeyKeycapFeedback keycaps;
            AppFocusRegistry focusRegistry;
            QWidget page;
            auto *columns = new QHBoxLayout(&page);
            columns->setContentsMargins(32, 48, 32, 48);
            columns->setSpacing(32);
            auto *step = new OnboardingHotkeyStep({
                .model = {.demo = demo,
                          .interaction = interaction,
                          .currentHotkey = [&current] { return current; },
                          .saveHotkey = [&current](const HotkeyConfig &config) { current = config; },
                          .clearKeycapFeedback = [] {}},
                .recorder = {.language = *LanguageManager::shared(),
                             .keyboardLayout = keys,
                             .keycapFeedback = keycaps,
                             .interceptor = interceptor,
                             .focusRegistry = focusRegistry},
                .demoLevels = audio.levels(),
                .isWindowFocused = [] { return true; },
                .demoTheme = [] { return shippedDefaultThemeRecord(); },
            });
            columns->addWidget(step, 1);
            // The demo card is made by the step but laid out here in the second column, with the
            // same stretch, so the two share the width equally.
            columns->addWidget(step->demoCard(), 1);
            page.resize(860, 520);
            page.show();
            if (scene.completeDemo) {
                // The mode is whatever a fresh store gives, so both are provided for: hold mode
                // sends one press and release, toggle mode sends an extra release and press before
                // the clock moves.
                demo.handleKey(RecordingHotkeyPhysicalEvent::down, interaction.mode(), RecordingHotkeyKind::modifierOnly);
                if (interaction.mode() == RecordingHotkeyInteractionMode::toggle) {
                    demo.handleKey(RecordingHotkeyPhysicalEvent::up, interaction.mode(), RecordingHotkeyKind::modifierOnly);
                    demo.handleKey(RecordingHotkeyPhysicalEvent::down, interaction.mode(), RecordingHotkeyKind::modifierOnly);
                }
                clock.advance(1200ms);
                demo.handleKey(RecordingHotkeyPhysicalEvent::up, interaction.mode(), RecordingHotkeyKind::modifierOnly);
                // Gives the demo time to finish after the release; canContinue() is expected to be
                // true only once it has completed.
                clock.advance(3s);
            }
            // Comes after the demo has been completed, so the recorder is the last thing to change
            // before the picture.
            if (scene.recordingKey)
                step->recorder()->startRecording();
            const QImage image = render(page, QSize(860, 520));
            EXPECT_TRUE(image.save(fileName(QStringLiteral("hotkey-") + QLatin1String(scene.name) + suffix)));
            // Waiting gives false, completed gives true and recording-key gives false: the demo
            // must be done and no key may be in the middle of being recorded.
            EXPECT_EQ(step->canContinue(), scene.completeDemo && !scene.recordingKey) << scene.name;
            // The controls fill the left column in either scheme.
            EXPECT_GT(pixelsUnlike(image.copy(0, 0, image.width() / 2, image.height()),
                                   QApplication::palette().color(QPalette::Window)),
                      800)
                << scene.name;
            // Called for each scene, also where no recording was started, while the interceptor
            // and focus registry lent to the recorder are still alive.
            step->recorder()->stopRecording();
        }
    }
}

// False runs first as "Light" and true as "Dark", the same split that fileName() writes in lower
// case at the end of each picture's name.
INSTANTIATE_TEST_SUITE_P(Looks, OnboardingSetupScreens, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Dark" : "Light"; });

} // namespace
