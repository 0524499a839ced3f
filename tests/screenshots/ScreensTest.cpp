/*
 * Draws the app's small widgets with fixed sample data, saves each picture as a PNG in the build
 * folder and checks it by its pixels. Most tests go through one helper that sizes, shows and grabs
 * a widget, then count pixels of an expected colour, read single pixels or compare two pictures.
 * The tray icons and the history popover are painted onto a filled image instead, because their
 * look depends on what lies behind them. The recorder tests also feed key events straight into the
 * view, and there the order of the calls matters: each picture shows the state that the events
 * before it left behind.
 */
#include "HotkeyTestSupport.h"

#include "app/FloatingWidgetContent.h"
#include "app/StatusIconPalette.h"
#include "app/WarmUpHintContent.h"
#include "core/LanguageManager.h"
#include "hotkey/HotkeyConfig.h"
#include "hotkey/HotkeyKeycap.h"
#include "hotkey/HotkeyKeycapFeedback.h"
#include "hotkey/views/HotkeyKeycapSequence.h"
#include "hotkey/views/HotkeyRecorderView.h"
#include "hotkey/views/OnboardingHotkeyPromptRow.h"
#include "platform/PreferenceStore.h"
#include "platform/Bundle.h"
#include "hotkey/views/PhysicalKeycapView.h"
#include "platform/linux/QtLocalKeyEventInterceptor.h"
#include "screens/history/HistoryPopoverContent.h"
#include "screens/history/HistoryPopoverPlacement.h"
#include "support/PixelCounts.h"
#include "support/TestEnvironment.h"
#include "ui/AppFocusRegistry.h"
#include "ui/ColourContrast.h"
#include "ui/PermissionStatusIndicatorRow.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

// The status icons are resources of the app library.
static void initStatusIcons()
{
    // The macro declares a function in the scope where it stands, so it can't be used inside a
    // namespace; that is why this wrapper sits outside the anonymous one below.
    Q_INIT_RESOURCE(status_icons);
}

namespace {

// Turns a bare name into a path: "keycaps-pressed" becomes
// <build>/screenshots/keycaps-pressed.png. The folder is created on every call, which does nothing
// if it exists, so a test can also run alone. Two pictures with one name would overwrite each
// other.
QString screenshotPath(const QString &name)
{
    const QString folder = QDir(buildDir()).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(name + QStringLiteral(".png"));
}

// Lays the view out as a window would, renders it and saves it under its name.
QImage render(QWidget &view, const QString &name, QSize size = {})
{
    // A default QSize is -1 by -1 and so not valid: leaving the argument out gives the widget its
    // own preferred size.
    if (size.isValid())
        view.resize(size);
    else
        view.adjustSize();
    view.show();
    // Showing a widget queues layout and paint work; it is handled here so that the grab sees the
    // finished arrangement.
    QApplication::processEvents();
    // The grab is in device pixels. The tests compare its size and read positions in widget
    // coordinates, so they count on a device pixel ratio of 1.
    const QImage image = view.grab().toImage();
    // EXPECT and not ASSERT: a fatal assertion returns without a value and works only in void
    // functions. A failed save is reported and the test goes on with the image.
    EXPECT_TRUE(image.save(screenshotPath(name))) << name.toStdString();
    return image;
}

// Pixels whose colour is close to `wanted` (each channel within `tolerance`).
int countPixels(const QImage &image, QColor wanted, int tolerance = 40)
{
    // ARGB32 holds plain channels, not ones multiplied by alpha, so a translucent pixel is judged
    // by its own colour. The alpha limit leaves out soft edges and shadows that are at most about
    // half opaque.
    return countPixelsWhere(image.convertToFormat(QImage::Format_ARGB32), [&](QColor pixel) {
        return pixel.alpha() > 128 && isColourNear(pixel, wanted, tolerance);
    });
}

// Strongly green pixels: the pressed keycap's outline and glow, the granted marks.
int greenPixels(const QImage &image)
{
    // Green must lead red by more than 50 and blue by more than 30, so white and grey never count
    // however bright they are. For example (52, 199, 89) passes: 199 is above 120, 102 and 119.
    // The alpha limit of 60 is lower than in countPixels, to let a faint glow count.
    return countPixelsWhere(image.convertToFormat(QImage::Format_ARGB32), [](QColor pixel) {
        return pixel.alpha() > 60 && pixel.green() > 120 && pixel.green() > pixel.red() + 50
            && pixel.green() > pixel.blue() + 30;
    });
}

// A text of one of the string tables, read from the source tree.
QString tableText(const QString &languageCode, const QString &table, const QString &key)
{
    // The key is looked up whole in the top-level object, dots included; it is not a path into
    // nested objects. An unreadable file, a missing key or a value that is no string all end in an
    // empty text, so callers have to check for that.
    QFile file(QDir(sourceDir()).filePath(QStringLiteral("resources/%1.lproj/%2").arg(languageCode, table)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(key).toString();
}

// Dereferences the shared pointer directly, so a shared manager must exist by the time a test
// calls this.
const LanguageManager &language()
{
    return *LanguageManager::shared();
}

// The display string is built from the same key code and flags with the US layout, so it doesn't
// depend on the keyboard of the machine. The recorder test later compares against it to see that
// the old key is gone.
HotkeyConfig optionK()
{
    HotkeyConfig config;
    config.keyCode = kKeyK;
    config.modifierFlags = keyflags::kOption;
    config.displayString = HotkeyConfig::makeDisplayString(kKeyK, keyflags::kOption, usLayout());
    return config;
}

} // namespace

TEST(Screens, FloatingWidgetAndWarmUpBubble)
{
    FloatingWidgetContent widget;
    const QImage widgetImage = render(widget, QStringLiteral("floating-widget"), QSize(40, 40));
    EXPECT_EQ(widgetImage.size(), QSize(40, 40));
    // Without an application icon: the grey disc under a white waveform glyph.
    EXPECT_GT(countPixels(widgetImage, QColor::fromRgbF(0.12, 0.12, 0.12), 25), 200);
    EXPECT_GT(countPixels(widgetImage, Qt::white, 90), 10);

    // 104 is half of the 208 pixels the bubble is rendered at, so the arrow sits in the middle
    // column, the one the pixel reads below use.
    WarmUpHintContent bubble(QStringLiteral("Voice input ready"), WarmUpHintMark::ready, WarmUpHintBubbleShape{104});
    const QImage bubbleImage = render(bubble, QStringLiteral("warm-up-hint"), QSize(208, 56));
    EXPECT_EQ(bubbleImage.size(), QSize(208, 56));
    EXPECT_GT(countPixels(bubbleImage, QColor::fromRgbF(0.12, 0.12, 0.12), 25), 5000);
    EXPECT_GT(greenPixels(bubbleImage), 10) << "the check mark";
    // The arrow's tip points up at the middle; the top corners beside it stay clear.
    EXPECT_LT(bubbleImage.pixelColor(2, 1).alpha(), 40);
    EXPECT_GT(bubbleImage.pixelColor(104, 5).alpha(), 150);

    // Above a tray at the bottom of the screen: the arrow points down.
    WarmUpHintBubbleShape pointingDown{104};
    // Only the edge changes; the size and the middle column stay. The reads therefore swap ends:
    // the arrow is looked for near row 55, the last one, and the body near row 0.
    pointingDown.arrowEdge = WarmUpHintBubbleShape::ArrowEdge::bottom;
    WarmUpHintContent above(QStringLiteral("Voice input ready"), WarmUpHintMark::ready, pointingDown);
    const QImage aboveImage = render(above, QStringLiteral("warm-up-hint-above-tray"), QSize(208, 56));
    EXPECT_GT(greenPixels(aboveImage), 10);
    EXPECT_GT(aboveImage.pixelColor(104, 52).alpha(), 150) << "the arrow";
    EXPECT_LT(aboveImage.pixelColor(150, 54).alpha(), 100) << "beside the arrow: the shadow at most";
    EXPECT_LT(aboveImage.pixelColor(2, 1).alpha(), 40) << "the rounded top corner";
    EXPECT_GT(aboveImage.pixelColor(104, 3).alpha(), 150) << "the body";
}

// Without a speech service the bubble says so, in each language, with an amber mark and no
// green check; the text fits its one line.
TEST(Screens, WarmUpBubbleWithoutASpeechService)
{
    for (const char *languageCode : {"en", "zh-Hans"}) {
        // The text comes from the language's own table and not from the language manager, so both
        // languages are covered without switching the interface.
        const QString text = tableText(QString::fromLatin1(languageCode), QStringLiteral("app.json"),
                                       QStringLiteral("warmup.speech_service_missing"));
        // An empty text would pass the width check at the end, so it has to stop the test here.
        ASSERT_FALSE(text.isEmpty()) << languageCode;
        WarmUpHintContent bubble(text, WarmUpHintMark::attention, WarmUpHintBubbleShape{104});
        const QImage image = render(bubble, QStringLiteral("warm-up-hint-without-service-") + QLatin1String(languageCode),
                                    QSize(208, 56));
        EXPECT_LT(greenPixels(image), 3) << languageCode << ": no check mark";
        // Amber needs strong red, a fair amount of green and little blue: (255, 149, 0) counts,
        // while white fails on its blue. Such a pixel is never counted as green above, where green
        // must exceed red.
        const int amber = countPixelsWhere(image.convertToFormat(QImage::Format_ARGB32), [](QColor pixel) {
            return pixel.alpha() > 60 && pixel.red() > 200 && pixel.green() > 120 && pixel.blue() < 90;
        });
        EXPECT_GT(amber, 10) << languageCode << ": the amber mark";
        // Measures the text in the font set here, 13 pixels and medium weight. The room is 208 -
        // 26 - 13 - 7 = 162 pixels, so at the smallest scale of 0.9 the unscaled text may be up to
        // 180 pixels wide.
        QFont font = bubble.font();
        font.setPixelSize(13);
        font.setWeight(QFont::Medium);
        // The row's room for text: the body less padding, mark and spacing; shrunk at most to 0.9.
        EXPECT_LE(QFontMetricsF(font).horizontalAdvance(text) * 0.9, 208 - 2 * 13 - 13 - 7) << languageCode;
    }
}

TEST(Screens, TrayIconsOnLightAndDarkPanels)
{
    // Has to come before the first icon is loaded, as the ":/status/" paths below resolve only
    // once the resources are registered.
    initStatusIcons();
    const QStringList symbols{"mic.badge.plus", "mic.fill", "ellipsis.circle", "text.cursor"};
    struct Panel {
        const char *name;
        QColor colour;
    };
    // A GTK panel's default grey, and a dark panel.
    for (const Panel &panel : {Panel{"tray-icons-light-panel", QColor(0xDC, 0xDA, 0xD5)},
                               Panel{"tray-icons-dark-panel", QColor(0x2B, 0x2B, 0x2B)}}) {
        // Both rounds run the same checks; the trace adds the panel's name to a failure.
        SCOPED_TRACE(panel.name);
        const QColor glyph = statusIconPalette::glyphColour({std::nullopt, panel.colour}, QPalette());
        EXPECT_GE(colourContrast::ratio(glyph, panel.colour), colourContrast::kTextMinimum);
        // One 24-pixel cell for each symbol, 96 by 24 for the four. An icon is 22 pixels with a
        // margin of 1, so the third starts at x = 49. The format has no alpha: soft edges blend
        // with the panel's colour as they would in a tray.
        QImage strip(24 * int(symbols.size()), 24, QImage::Format_RGB32);
        strip.fill(panel.colour);
        QPainter painter(&strip);
        for (int i = 0; i < symbols.size(); ++i) {
            const QIcon icon = statusIconPalette::tintedIcon(QStringLiteral(":/status/%1.svg").arg(symbols[i]), glyph);
            ASSERT_FALSE(icon.isNull()) << symbols[i].toStdString();
            icon.paint(&painter, QRect(24 * i + 1, 1, 22, 22));
        }
        // Painting must be finished before the strip is saved and its cells are copied out.
        painter.end();
        EXPECT_TRUE(strip.save(screenshotPath(QString::fromLatin1(panel.name))));
        // Each icon shows strokes in the glyph colour itself, not only its blend with the panel.
        for (int i = 0; i < symbols.size(); ++i)
            EXPECT_GT(countPixels(strip.copy(24 * i, 0, 24, 24), glyph, 8), 8) << symbols[i].toStdString();
    }
}

TEST(Screens, PermissionRowsGrantedAndNot)
{
    // The name serves as both the file name and the failure trace, so it must be unique among the
    // cases.
    struct Case {
        const char *name;
        bool isGranted;
        bool showsStatusDot;
    };
    for (const Case &c : {Case{"permission-row-granted", true, false}, Case{"permission-row-not-granted", false, false},
                          Case{"permission-row-granted-dot", true, true},
                          Case{"permission-row-not-granted-dot", false, true}}) {
        SCOPED_TRACE(c.name);
        // The braces fill the row's settings by position, so the order here must follow the order
        // of the fields.
        PermissionStatusIndicatorRow row({QStringLiteral("Fn key"), QStringLiteral("Press Fn to start dictation"),
                                          c.isGranted, QStringLiteral("Open Settings"), QStringLiteral("Enabled"),
                                          true, 140, !c.isGranted, c.showsStatusDot, {}});
        // The width is fixed and the height is the row's own preferred one, so the row is neither
        // cut off nor stretched.
        const QImage image = render(row, QString::fromLatin1(c.name), QSize(460, row.sizeHint().height()));
        if (c.isGranted)
            EXPECT_GT(greenPixels(image), 30);
        else
            EXPECT_LT(greenPixels(image), 5);
    }
}

TEST(Screens, KeycapRowsPressedAndNot)
{
    const std::vector<HotkeyKeycap> keys = HotkeyKeycap::modifierKeycaps(keyflags::kControl | keyflags::kOption);
    // The modifier list holds only the keys for the two flags; the space bar is no modifier and is
    // added by hand. Both sequences below get this same list and differ only in the pressed flag,
    // so the green can come only from that.
    std::vector<HotkeyKeycap> withSpace = keys;
    withSpace.push_back({HotkeyKeycap::Kind::space, std::nullopt, keycodes::kSpace, QStringLiteral("Space")});

    HotkeyKeycapSequence unpressed(withSpace, false, {}, language(), true);
    HotkeyKeycapSequence pressed(withSpace, true, {}, language(), true);
    const QImage unpressedImage = render(unpressed, QStringLiteral("keycaps-unpressed"));
    const QImage pressedImage = render(pressed, QStringLiteral("keycaps-pressed"));
    EXPECT_LT(greenPixels(unpressedImage), 5);
    EXPECT_GT(greenPixels(pressedImage), 100);

    const auto leftOption = HotkeyKeycap::modifierKeycap(keycodes::kLeftOption);
    // Stops the test before the optional is dereferenced in the next line.
    ASSERT_TRUE(leftOption.has_value());
    HotkeyKeycapSequence sided({*leftOption}, false, {}, language(), true);
    render(sided, QStringLiteral("keycaps-left-option"));
}

TEST(Screens, OnboardingPromptRow)
{
    // Declared before the row, so it is destroyed after it.
    HotkeyKeycapFeedback feedback;
    OnboardingHotkeyPromptRow row(HotkeyConfig::defaultConfig(),
                                  QStringLiteral("onboarding.hotkey.action.waiting"), false, [] {},
                                  {feedback, usLayout(), language(), true});
    const QImage waiting = render(row, QStringLiteral("prompt-row-waiting"), QSize(520, row.sizeHint().height()));
    // The same row is rendered again, with its height taken afresh from the size hint. If the
    // restart state needed more room, the size comparison below would show it.
    row.setCanRestart(true);
    const QImage restart = render(row, QStringLiteral("prompt-row-restart"), QSize(520, row.sizeHint().height()));
    EXPECT_EQ(waiting.size(), restart.size()) << "the instruction column keeps its size";
    EXPECT_NE(waiting, restart);
}

TEST(Screens, RecorderInItsThreeStates)
{
    // These helpers are declared before the recorder and so outlive it.
    HotkeyKeycapFeedback feedback;
    QtLocalKeyEventInterceptor interceptor;
    AppFocusRegistry focusRegistry;
    const HotkeyConfig config = optionK();
    // The host keeps a recorded key, as the settings do: the view then shows it.
    HotkeyRecorderView *shown = nullptr;
    // The callback needs the recorder that is still being constructed, so it goes through a
    // pointer that stays null until the constructor is done. It captures the pointer by reference
    // and therefore sees the later assignment.
    HotkeyRecorderView recorder(config,
                                {[&shown](const HotkeyConfig &recorded) {
                                     if (shown)
                                         shown->setConfig(recorded);
                                 },
                                 [] {}, 140, false, true, HotkeyConfig::defaultConfig().displayString},
                                {.language = language(),
                                 .keyboardLayout = usLayout(),
                                 .keycapFeedback = feedback,
                                 .interceptor = interceptor,
                                 .focusRegistry = focusRegistry,
                                 .reduceMotion = true});
    shown = &recorder;
    const QSize size(460, 200);
    const QImage idle = render(recorder, QStringLiteral("recorder-idle"), size);
    // A capture ends when its window stops being the active one.
    recorder.activateWindow();
    // Without an active window the capture would end by itself and the checks below would fail for
    // a reason that has nothing to do with the drawing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&recorder));

    recorder.startRecording();
    const QImage prompting = render(recorder, QStringLiteral("recorder-capturing"), size);
    // Rendering processes events, so this also shows that the capture survived being shown and
    // resized.
    ASSERT_TRUE(recorder.isRecording());

    // Left Shift held: the held key is drawn in place of the prompt.
    constexpr std::uint64_t shiftHeld = keyflags::kShift | keyflags::kLeftShiftDevice;
    // The event goes straight to the handler, so no real key press is needed. Its flags hold both
    // the general Shift bit and the one for the left key, in line with the key code.
    recorder.handleFlagsChanged({KeyEventType::FlagsChanged, keycodes::kLeftShift, shiftHeld, 0});
    const QImage holding = render(recorder, QStringLiteral("recorder-capturing-held-modifier"), size);
    // Let go alone: a lone Shift is no hotkey, the message says so and the capture goes on.
    recorder.handleFlagsChanged({KeyEventType::FlagsChanged, keycodes::kLeftShift, 0, 0});
    const QImage rejected = render(recorder, QStringLiteral("recorder-capturing-issue"), size);
    // The capture must still be running, or the Control and Space events below would reach an idle
    // recorder.
    ASSERT_TRUE(recorder.isRecording());

    // A new key, Control and Space: the recorder shows it at once, each key with its label, on
    // one row.
    constexpr std::uint64_t controlHeld = keyflags::kControl | keyflags::kLeftControlDevice;
    // Control goes down, then Space with Control still in its flags, then Control is let go. The
    // flags on the key-down event are what makes this Control and Space, not Space alone.
    recorder.handleFlagsChanged({KeyEventType::FlagsChanged, keycodes::kLeftControl, controlHeld, 0});
    recorder.handleKeyDown({KeyEventType::KeyDown, keycodes::kSpace, controlHeld, 0});
    recorder.handleFlagsChanged({KeyEventType::FlagsChanged, keycodes::kLeftControl, 0, 0});
    const QImage recorded = render(recorder, QStringLiteral("recorder-after-new-key"), size);
    EXPECT_FALSE(recorder.isRecording());
    // The text and the picture are checked separately: the text could be right while the drawing
    // is stale.
    EXPECT_NE(recorder.currentDisplay(), config.displayString) << "the recorder still names the old key";
    EXPECT_NE(recorded, idle) << "the recorder still shows the old key";

    // All the pictures are 460 by 200, so a difference lies in the content and not in the size.
    EXPECT_NE(idle, prompting);
    EXPECT_NE(prompting, holding);
    // The issue line is drawn in orange, and only after the rejected lone modifier.
    const QColor issueOrange(255, 149, 0);
    // The wide tolerance lets the blended edges of thin letters count: red from 185, green from 79
    // to 219, blue up to 70.
    EXPECT_GT(countPixels(rejected, issueOrange, 70), 20);
    EXPECT_LT(countPixels(holding, issueOrange, 70), 5);
    EXPECT_LT(countPixels(idle, issueOrange, 70), 5);
}

// Control, Shift and Space fit the recorder's row: the three keys stand side by side, and the
// space bar carries its name, in each language.
TEST(Screens, RecorderShowsControlShiftSpaceOnOneRowWithTheBarNamed)
{
    for (const AppLanguage languageChoice : {AppLanguage::en, AppLanguage::zhHans}) {
        // Each language gets its own preference file in a temporary folder that is removed at the
        // end of the round, so nothing carries over.
        QTemporaryDir folder;
        PreferenceStore preferences(folder.filePath(QStringLiteral("preferences.json")));
        // The function stands in for the system's language list and always answers English; the
        // language under test is set explicitly afterwards.
        LanguageManager manager(preferences, Bundle({QDir(sourceDir()).filePath(QStringLiteral("resources"))}),
                                [] { return QStringList{QStringLiteral("en")}; });
        manager.setLanguage(languageChoice);
        const QString code = languageChoice == AppLanguage::en ? QStringLiteral("en") : QStringLiteral("zh-Hans");
        HotkeyKeycapFeedback feedback;
        QtLocalKeyEventInterceptor interceptor;
        AppFocusRegistry focusRegistry;
        HotkeyConfig config;
        config.keyCode = keycodes::kSpace;
        config.modifierFlags = keyflags::kControl | keyflags::kShift;
        config.displayString = HotkeyConfig::makeDisplayString(config.keyCode, config.modifierFlags, usLayout());
        HotkeyRecorderView recorder(config, {[](const HotkeyConfig &) {}, [] {}, 140, false, true,
                                             HotkeyConfig::defaultConfig().displayString},
                                    {.language = manager,
                                     .keyboardLayout = usLayout(),
                                     .keycapFeedback = feedback,
                                     .interceptor = interceptor,
                                     .focusRegistry = focusRegistry,
                                     .reduceMotion = true});
        // The picture is not used further, but the call is needed: it shows the recorder and lays
        // it out, and without that the key positions below would mean nothing.
        render(recorder, QStringLiteral("recorder-control-shift-space-") + code, QSize(460, 200));
        const QList<PhysicalKeycapView *> keys = recorder.keycapSequence()->keycapViews();
        ASSERT_EQ(keys.size(), 3) << code.toStdString();
        const PhysicalKeycapView *bar = nullptr;
        for (const PhysicalKeycapView *key : keys) {
            // Positions are mapped to the recorder, so they can be compared whatever parent a key
            // has. Equal y values mean one row.
            EXPECT_EQ(key->mapTo(&recorder, QPoint(0, 0)).y(), keys.first()->mapTo(&recorder, QPoint(0, 0)).y())
                << code.toStdString() << ": the keys wrapped onto another row";
            // The bar is recognised by its width alone, which works as long as neither modifier
            // key is drawn as wide as a space key.
            if (key->width() == PhysicalKeycapView::keySize(HotkeyKeycap::Kind::space, false).width())
                bar = key;
        }
        ASSERT_NE(bar, nullptr);
        // grab() is not a const method, hence the cast on the pointer kept as const in the loop.
        const QImage barImage = const_cast<PhysicalKeycapView *>(bar)->grab().toImage();
        // White pixels on the bar are the strokes of its label; a bar without a name would have
        // hardly any.
        EXPECT_GT(countPixels(barImage, Qt::white, 60), 15) << code.toStdString() << ": the space bar is blank";
    }
}

TEST(Screens, HistoryPopoverWithRowsAndEmpty)
{
    // The entries are dated two minutes and one hour before now, so they have the same age in
    // every run.
    const QDateTime now = QDateTime::currentDateTime();
    Recording dictated;
    dictated.id = QUuid::createUuid();
    dictated.createdAt = now.addSecs(-120);
    dictated.originalText = QStringLiteral("let's meet on thursday at ten");
    dictated.enhancedText = QStringLiteral("Let's meet on Thursday at 10:00.");
    dictated.durationSeconds = 3.4;
    dictated.sourceApp = QStringLiteral("Mail");
    // This entry has a text edited by the user but no enhanced one, the first the other way round,
    // so the two rows cover both cases.
    Recording edited;
    edited.id = QUuid::createUuid();
    edited.createdAt = now.addSecs(-3600);
    edited.originalText = QStringLiteral("the quarterly numbers look good");
    edited.userEditedText = QStringLiteral("The quarterly numbers look good, thanks for sending them over so quickly.");
    edited.durationSeconds = 5.0;

    // The card has translucent rounded corners: drawn over a backdrop, as on a desktop.
    auto renderOverBackdrop = [](HistoryPopoverContent &content, const QString &name, int rows) {
        content.resize(320, int(HistoryPopoverPlacement::height(rows)));
        content.show();
        QApplication::processEvents();
        QImage image(content.size(), QImage::Format_ARGB32);
        image.fill(QColor(90, 110, 140));
        // With DrawChildren alone the widget's window background is left out; the default flags
        // include it, and it would cover the backdrop behind the translucent corners.
        content.render(&image, {}, {}, QWidget::DrawChildren);
        EXPECT_TRUE(image.save(screenshotPath(name)));
        return image;
    };
    HistoryPopoverContent withRows({dictated, edited}, {}, {}, [] {});
    const QImage rowsImage = renderOverBackdrop(withRows, QStringLiteral("history-popover"), 2);
    // Two rows give 57 + 136 = 193 pixels: a fixed part and 68 for each row. The empty card below
    // is not simply the fixed part, but has a height of its own, 80.
    EXPECT_EQ(rowsImage.height(), 57 + 2 * 68);
    EXPECT_EQ(withRows.rows().size(), 2);
    HistoryPopoverContent empty({}, {}, {}, [] {});
    const QImage emptyImage = renderOverBackdrop(empty, QStringLiteral("history-popover-empty"), 0);
    EXPECT_EQ(emptyImage.height(), 80);
    EXPECT_TRUE(empty.isShowingEmptyState());
    // Images of different heights are never equal, so only the top 80 rows of the taller one are
    // compared.
    EXPECT_NE(rowsImage.copy(0, 0, 320, 80), emptyImage);
}
