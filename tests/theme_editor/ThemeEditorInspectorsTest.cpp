#include "ThemeEditorDocumentFixture.h"
#include "WaveFileBytes.h"

#include "platform/AudioFileReader.h"
#include "platform/MotionPreferences.h"
#include "platform/PreferenceStore.h"
#include "theme/ThemeFileSystem.h"
#include "theme/ThemeStore.h"
#include "theme_editor/ThemeDialogs.h"
#include "theme_editor/document/ThemeTokenMenuPresenter.h"
#include "theme_editor/editor/ThemeEditorPreferenceKeys.h"
#include "theme_editor/editor/ThemeEditorView.h"
#include "theme_editor/editor/ThemeEditorWindow.h"
#include "theme_editor/controls/ScrubbablePercentageField.h"
#include "theme_editor/controls/EditorSelect.h"
#include "theme_editor/controls/ThemeEditorFieldBox.h"
#include "theme_editor/controls/ThemeEditorToggles.h"
#include "theme_editor/inspectors/ThemeColorReferenceEditor.h"
#include "theme_editor/inspectors/ThemeColorWell.h"
#include "theme_editor/inspectors/ThemeFontWeightSelect.h"
#include "theme_editor/inspectors/ThemeOverlayMemory.h"
#include "theme_editor/inspectors/ThemePaletteSection.h"
#include "theme_editor/inspectors/ThemeWaveformSection.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <deque>

namespace talvenor {
namespace {

using testing::DraftFixture;
using R = ThemeColorRole;

constexpr ThemeColorReference kPlain{.role = R::accent, .opacity = 0.8, .overlay = std::nullopt};
constexpr ThemeColorReference kOverlaid{.role = R::danger, .opacity = 0.4, .overlay = ThemeColorOverlay{R::black, 0.3}};

// A shown window with the controls under test over a draft, with motion reduced so overlay
// controls appear and go at once.
class InspectorWindow : public ::testing::Test, public DraftFixture {
protected:
    InspectorWindow() { window.setLayout(new QVBoxLayout); }

    template<typename Control>
    Control *place(Control *control)
    {
        window.layout()->addWidget(control);
        window.show();
        return control;
    }

    ThemeInspectorContext context() { return {.draft = *draft, .overlayMemory = memory, .motion = motion}; }

    ThemeColorReferenceEditor *waveformColorEditor()
    {
        return place(new ThemeColorReferenceEditor(
            QStringLiteral("Bars"),
            colorKeyPath(*draft, QStringLiteral("waveform.color"), [](auto &d) -> auto & { return d.waveform.color; }),
            context()));
    }
    const ThemeColorReference &waveformColor() const { return draft->definition().waveform.color; }
    void setWaveformColor(ThemeColorReference reference)
    {
        edit([&](ThemeDefinition &d) { d.waveform.color = reference; });
        draft->endCoalescing();
    }

    ThemeOverlayMemory memory;
    FixedMotionPreferences motion{true};
    QWidget window;
};

// ---- Overlay memory

TEST(ThemeOverlayMemoryTest, SwitchingOffAndOnBringsBackEachReferencesOwnOverlay)
{
    ThemeOverlayMemory memory;
    // Never remembered: white at 12 %, role and opacity kept.
    EXPECT_EQ(memory.switched(QStringLiteral("a"), kPlain, true),
              (ThemeColorReference{.role = R::accent, .opacity = 0.8, .overlay = ThemeColorOverlay{R::white, 0.12}}));

    const ThemeColorReference off = memory.switched(QStringLiteral("b"), kOverlaid, false);
    EXPECT_EQ(off, (ThemeColorReference{.role = R::danger, .opacity = 0.4, .overlay = std::nullopt}));
    // Another reference's switching leaves b's memory alone.
    memory.switched(QStringLiteral("a"), kPlain, false);
    // Role and opacity changed while off are kept; the overlay comes back.
    const ThemeColorReference edited{.role = R::primary, .opacity = 0.6, .overlay = std::nullopt};
    EXPECT_EQ(memory.switched(QStringLiteral("b"), edited, true),
              (ThemeColorReference{.role = R::primary, .opacity = 0.6, .overlay = ThemeColorOverlay{R::black, 0.3}}));
    // The entry stays after switching on.
    EXPECT_EQ(memory.remembered(QStringLiteral("b")), kOverlaid);
    // "a" was remembered without an overlay: switching on gives the default.
    EXPECT_EQ(memory.switched(QStringLiteral("a"), kPlain, true).overlay, ThemeOverlayMemory::kDefaultOverlay);

    memory.clear();
    EXPECT_EQ(memory.switched(QStringLiteral("b"), edited, true).overlay, ThemeOverlayMemory::kDefaultOverlay);
}

// ---- Colour-reference editor

TEST_F(InspectorWindow, TheOverlayCheckboxRemembersAndRestoresThroughTheDraft)
{
    setWaveformColor(kOverlaid);
    ThemeColorReferenceEditor *editor = waveformColorEditor();
    EXPECT_TRUE(editor->overlayCheckbox().isChecked());
    EXPECT_TRUE(editor->overlayControls().isVisibleTo(&window));

    const int stepsBefore = stack.count();
    editor->overlayCheckbox().click();
    EXPECT_EQ(waveformColor(), (ThemeColorReference{.role = R::danger, .opacity = 0.4, .overlay = std::nullopt}));
    EXPECT_FALSE(editor->overlayCheckbox().isChecked());
    // With the overlay off the row shows only the checkbox.
    EXPECT_FALSE(editor->overlayControls().isVisibleTo(&window));
    EXPECT_TRUE(editor->overlayCheckbox().isVisibleTo(&window));
    EXPECT_EQ(stack.count(), stepsBefore + 1);

    clock.advance(std::chrono::seconds(1));
    editor->overlayCheckbox().click();
    EXPECT_EQ(waveformColor(), kOverlaid);
    EXPECT_TRUE(editor->overlayControls().isVisibleTo(&window));
    EXPECT_EQ(stack.count(), stepsBefore + 2);

    // One undo takes back exactly the switch-on.
    stack.undo();
    EXPECT_FALSE(waveformColor().overlay.has_value());
}

TEST_F(InspectorWindow, EachControlChangesOnlyItsOwnPartOfTheReference)
{
    setWaveformColor(kOverlaid);
    ThemeColorReferenceEditor *editor = waveformColorEditor();

    ThemeRolePickerControl &roles = editor->rolePicker();
    const int accent = roles.findText(QStringLiteral("theme.editor.role.accent"));
    ASSERT_GE(accent, 0);
    roles.setCurrentIndex(accent);
    Q_EMIT roles.activated(accent);
    EXPECT_EQ(waveformColor(), (ThemeColorReference{.role = R::accent, .opacity = 0.4, .overlay = kOverlaid.overlay}));

    QLineEdit &opacity = editor->opacityField().textBox().lineEdit();
    opacity.setFocus();
    opacity.selectAll();
    QTest::keyClicks(&opacity, QStringLiteral("70"));
    QTest::keyClick(&opacity, Qt::Key_Return);
    EXPECT_EQ(waveformColor(), (ThemeColorReference{.role = R::accent, .opacity = 0.7, .overlay = kOverlaid.overlay}));

    ThemeRolePickerControl &overlayRoles = editor->overlayRolePicker();
    EXPECT_EQ(overlayRoles.count(), 2);
    const int white = overlayRoles.findText(QStringLiteral("theme.editor.role.white"));
    overlayRoles.setCurrentIndex(white);
    Q_EMIT overlayRoles.activated(white);
    EXPECT_EQ(waveformColor().overlay, (ThemeColorOverlay{R::white, 0.3}));
    EXPECT_EQ(waveformColor().opacity, 0.7);
    EXPECT_EQ(editor->overlayOpacityField().accessibleName(), QStringLiteral("theme.editor.overlay_opacity"));
    EXPECT_EQ(editor->opacityField().accessibleName(), QStringLiteral("Bars theme.editor.opacity"));
}

TEST_F(InspectorWindow, PercentagesShowWholeNumbersOfTheStoredFraction)
{
    setWaveformColor({.role = R::primary, .opacity = 0.5, .overlay = ThemeColorOverlay{R::white, 0.125}});
    ThemeColorReferenceEditor *editor = waveformColorEditor();
    EXPECT_EQ(editor->opacityField().text(), QStringLiteral("50"));
    EXPECT_EQ(editor->overlayOpacityField().text(), QStringLiteral("13"));
    // A change from elsewhere (an undo) reaches the fields.
    setWaveformColor({.role = R::primary, .opacity = 0.25, .overlay = std::nullopt});
    EXPECT_EQ(editor->opacityField().text(), QStringLiteral("25"));
    EXPECT_FALSE(editor->overlayControls().isVisibleTo(&window));
}

// ---- Palette

TEST_F(InspectorWindow, OnlyWhiteAndBlackAreFixed)
{
    auto *section = place(new ThemePaletteSection(context()));
    for (ThemeColorRole role : kThemeColorRoleTable.allCases()) {
        SCOPED_TRACE(kThemeColorRoleTable.text(role).toStdString());
        const bool isFixed = role == R::white || role == R::black;
        const ThemeColorWell &well = section->well(role);
        const QString help = QStringLiteral("theme.editor.role_help.") + kThemeColorRoleTable.text(role);
        EXPECT_EQ(well.isEnabled(), !isFixed);
        EXPECT_EQ(well.accessibleName(), QStringLiteral("theme.editor.role.") + kThemeColorRoleTable.text(role));
        EXPECT_EQ(well.accessibleDescription(), isFixed ? QStringLiteral("theme.editor.fixed") : QString());
        EXPECT_EQ(well.toolTip(), isFixed ? help + QStringLiteral(" \u00B7 theme.editor.fixed") : help);
    }
    EXPECT_EQ(section->well(R::white).color(), QColor(255, 255, 255));
    EXPECT_EQ(section->well(R::black).color(), QColor(0, 0, 0));
    // The grid pairs primary with secondary, and white with black.
    EXPECT_EQ(section->well(R::primary).mapTo(section, QPoint()).y(), section->well(R::secondary).mapTo(section, QPoint()).y());
    EXPECT_LT(section->well(R::primary).mapTo(section, QPoint()).x(), section->well(R::secondary).mapTo(section, QPoint()).x());
    EXPECT_EQ(section->well(R::white).mapTo(section, QPoint()).y(), section->well(R::black).mapTo(section, QPoint()).y());
}

TEST_F(InspectorWindow, APickStoresRedGreenAndBlueOnlyAndFixedRolesIgnoreIt)
{
    auto *section = place(new ThemePaletteSection(context()));
    const ThemeDefinition before = draft->definition();
    section->pick(R::warning, QColor(51, 102, 204, 64));
    const ThemePaletteColor warning = draft->definition().palette.warning;
    EXPECT_NEAR(warning.red, 0.2, 1e-6);
    EXPECT_NEAR(warning.green, 0.4, 1e-6);
    EXPECT_NEAR(warning.blue, 0.8, 1e-6);
    EXPECT_EQ(section->well(R::warning).color(), QColor(51, 102, 204));
    EXPECT_EQ(section->well(R::warning).color().alpha(), 255);

    const ThemeColorPalette afterWarning = draft->definition().palette;
    section->pick(R::white, Qt::red);
    section->pick(R::black, Qt::red);
    EXPECT_EQ(draft->definition().palette, afterWarning);
    EXPECT_NE(before.palette, afterWarning);
}

TEST_F(InspectorWindow, TheColourDialogPreviewsLiveAndOkIsOneStepWhileCancelLeavesNone)
{
    auto *section = place(new ThemePaletteSection(context()));
    const ThemeColorPalette original = draft->definition().palette;

    section->well(R::primary).click();
    QColorDialog *dialog = section->colorDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    dialog->setCurrentColor(QColor(0xd0, 0x20, 0x20));
    dialog->setCurrentColor(QColor(0x20, 0xd0, 0x20));
    // Live: the palette already follows the dialog.
    EXPECT_EQ(section->well(R::primary).color(), QColor(0x20, 0xd0, 0x20));
    dialog->accept();
    EXPECT_EQ(section->colorDialog(), nullptr);
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(ThemePaletteSection::cellColor(R::primary, draft->definition().palette), QColor(0x20, 0xd0, 0x20));
    stack.undo();
    EXPECT_EQ(draft->definition().palette, original);
    stack.redo();

    const ThemeColorPalette picked = draft->definition().palette;
    section->well(R::danger).click();
    dialog = section->colorDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setCurrentColor(Qt::blue);
    EXPECT_NE(draft->definition().palette, picked);
    dialog->reject();
    EXPECT_EQ(draft->definition().palette, picked);
    EXPECT_EQ(stack.count(), 1);
    EXPECT_FALSE(draft->isTransactionOpen());
}

// ---- Weight

TEST_F(InspectorWindow, TheWeightSelectChangesOnlyTheWeightOfItsStyle)
{
    edit([](ThemeDefinition &d) { d.typography.resultBody = {.pointSize = 15, .weight = ThemeFontWeight::regular}; });
    const ThemeTextStyle capsule = draft->definition().typography.capsuleText;
    EditorSelect *select = place(themeFontWeightSelect(
        *draft, definitionBinding<ThemeTextStyle>(*draft, [](auto &d) -> auto & { return d.typography.resultBody; })));
    EXPECT_EQ(select->width(), 88);
    EXPECT_EQ(select->accessibleName(), QStringLiteral("theme.editor.weight"));
    std::unique_ptr<QMenu> menu(select->makeMenu());
    QStringList titles;
    for (QAction *action : menu->actions())
        titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("theme.editor.weight.regular"), QStringLiteral("theme.editor.weight.medium"),
                                   QStringLiteral("theme.editor.weight.semibold"), QStringLiteral("theme.editor.weight.bold")}));
    menu->actions().at(2)->trigger();
    EXPECT_EQ(draft->definition().typography.resultBody,
              (ThemeTextStyle{.pointSize = 15, .weight = ThemeFontWeight::semibold}));
    EXPECT_EQ(draft->definition().typography.capsuleText, capsule);
    EXPECT_EQ(select->currentTitle(), QStringLiteral("theme.editor.weight.semibold"));
    edit([](ThemeDefinition &d) { d.typography.resultBody.weight = ThemeFontWeight::bold; });
    EXPECT_EQ(select->currentTitle(), QStringLiteral("theme.editor.weight.bold"));
}

// ---- Waveform

struct RangeCase {
    const char *name;
    double minimum;
    double maximum;
    double capsuleHeight;
    double topInset;
    double bottomInset;
    EditorNumericField::Range minimumRange;
    EditorNumericField::Range maximumRange;
};

ThemeDefinition waveformDefinition(double minimum, double maximum, double height, double top, double bottom)
{
    ThemeDefinition definition = testing::defaultThemeDefinition();
    definition.waveform.minimumBarHeight = minimum;
    definition.waveform.maximumBarHeight = maximum;
    definition.capsuleSize.height = height;
    definition.capsule.contentInsets.top = top;
    definition.capsule.contentInsets.bottom = bottom;
    return definition;
}

class WaveformRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(WaveformRanges, BoundEachOtherAndTheCapsulesRoom)
{
    const RangeCase &c = GetParam();
    const ThemeDefinition definition = waveformDefinition(c.minimum, c.maximum, c.capsuleHeight, c.topInset, c.bottomInset);
    const EditorNumericField::Range minimum = waveformRanges::minimumBarHeight(definition);
    const EditorNumericField::Range maximum = waveformRanges::maximumBarHeight(definition);
    EXPECT_EQ(minimum.lower, c.minimumRange.lower);
    EXPECT_EQ(minimum.upper, c.minimumRange.upper);
    EXPECT_EQ(maximum.lower, c.maximumRange.lower);
    EXPECT_EQ(maximum.upper, c.maximumRange.upper);
    EXPECT_LE(maximum.lower, maximum.upper);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaveformRanges,
    ::testing::Values(RangeCase{"Maximum20", 4, 20, 72, 0, 0, {1, 8}, {12, 32}},
                      RangeCase{"Maximum8", 4, 8, 72, 0, 0, {1, 7.5}, {12, 32}},
                      RangeCase{"Maximum1", 4, 1, 72, 0, 0, {1, 1}, {12, 32}},
                      RangeCase{"MaximumNegative", 4, -3, 72, 0, 0, {1, 1}, {12, 32}},
                      RangeCase{"Minimum12", 12, 20, 72, 0, 0, {1, 8}, {12.5, 32}},
                      RangeCase{"Minimum12InATightCapsule", 12, 20, 20, 5, 5, {1, 8}, {12.5, 12.5}},
                      RangeCase{"Height36Insets6", 4, 20, 36, 6, 6, {1, 8}, {12, 24}},
                      RangeCase{"Inner10", 4, 20, 30, 10, 10, {1, 8}, {12, 12}},
                      RangeCase{"InnerNegative", 4, 20, 10, 10, 10, {1, 8}, {12, 12}}),
    [](const ::testing::TestParamInfo<RangeCase> &info) { return std::string(info.param.name); });

// The section over a draft whose capsule has 36 pt with 6 pt insets (12 … 24 for the maximum).
class WaveformSectionTest : public InspectorWindow {
protected:
    WaveformSectionTest()
    {
        edit([](ThemeDefinition &d) {
            d = waveformDefinition(4, 20, 36, 6, 6);
            d.waveform.barCount = 7;
            d.waveform.barWidth = 3;
            d.waveform.barSpacing = 2;
        });
        draft->endCoalescing();
        section = place(new ThemeWaveformSection(context()));
    }

    void type(EditorNumericField &field, const QString &text)
    {
        field.lineEdit().setFocus();
        field.lineEdit().selectAll();
        QTest::keyClicks(&field.lineEdit(), text);
        QTest::keyClick(&field.lineEdit(), Qt::Key_Return);
    }
    const ThemeWaveformTokens &waveform() const { return draft->definition().waveform; }

    ThemeWaveformSection *section = nullptr;
};

struct TypedCase {
    const char *name;
    EditorNumericField &(ThemeWaveformSection::*field)() const;
    const char *typed;
    double ThemeWaveformTokens::*stored;
    double expected;
};

TEST_F(WaveformSectionTest, TypedValuesAreClampedAndRoundedIntoTheirField)
{
    const TypedCase cases[] = {
        {"min 7.3", &ThemeWaveformSection::minimumHeightField, "7.3", &ThemeWaveformTokens::minimumBarHeight, 7.5},
        {"min 0", &ThemeWaveformSection::minimumHeightField, "0", &ThemeWaveformTokens::minimumBarHeight, 1},
        {"min 9", &ThemeWaveformSection::minimumHeightField, "9", &ThemeWaveformTokens::minimumBarHeight, 8},
        {"width 10.3", &ThemeWaveformSection::widthField, "10.3", &ThemeWaveformTokens::barWidth, 10},
        {"spacing 0.7", &ThemeWaveformSection::spacingField, "0.7", &ThemeWaveformTokens::barSpacing, 1},
        {"max 40", &ThemeWaveformSection::maximumHeightField, "40", &ThemeWaveformTokens::maximumBarHeight, 24},
    };
    for (const TypedCase &c : cases) {
        SCOPED_TRACE(c.name);
        type((section->*c.field)(), QString::fromLatin1(c.typed));
        EXPECT_EQ(waveform().*c.stored, c.expected);
    }
}

TEST_F(WaveformSectionTest, TheCountIsWholeAndStaysWithinThreeToTwelve)
{
    const std::pair<const char *, qint64> cases[] = {{"7.5", 8}, {"2", 3}, {"12.4", 12}};
    for (const auto &[typed, expected] : cases) {
        SCOPED_TRACE(typed);
        type(section->countField(), QString::fromLatin1(typed));
        EXPECT_EQ(waveform().barCount, expected);
    }
    QTest::keyClick(&section->countField().lineEdit(), Qt::Key_Up);
    EXPECT_EQ(waveform().barCount, 12);
}

TEST_F(WaveformSectionTest, AStoredHeightOutsideItsRangeShowsAsStoredUntilEdited)
{
    // Inner height 20: the maximum's range is 12 … 20, the stored 30 is shown as it is.
    edit([](ThemeDefinition &d) {
        d.capsuleSize.height = 32;
        d.waveform.maximumBarHeight = 30;
    });
    EXPECT_EQ(section->maximumHeightField().range().upper, 20);
    EXPECT_EQ(section->maximumHeightField().lineEdit().text(), QStringLiteral("30"));
    section->maximumHeightField().lineEdit().setFocus();
    QTest::keyClick(&section->maximumHeightField().lineEdit(), Qt::Key_Down);
    EXPECT_EQ(waveform().maximumBarHeight, 20);
    EXPECT_EQ(waveform().minimumBarHeight, 4);
}

TEST_F(WaveformSectionTest, EditingOneHeightMovesTheOthersRangeButNeverItsValue)
{
    type(section->minimumHeightField(), QStringLiteral("8"));
    EXPECT_EQ(waveform().maximumBarHeight, 20);
    EXPECT_EQ(section->maximumHeightField().range().lower, 12);

    type(section->maximumHeightField(), QStringLiteral("12"));
    EXPECT_EQ(waveform().minimumBarHeight, 8);
    // The minimum's range follows the new maximum at once.
    EXPECT_EQ(section->minimumHeightField().range().upper, 8);
    edit([](ThemeDefinition &d) { d.waveform.maximumBarHeight = 6; });
    EXPECT_EQ(section->minimumHeightField().range().upper, 5.5);
    EXPECT_EQ(waveform().minimumBarHeight, 8);
    // The colour row is the colour-reference editor of waveform.color.
    section->colorEditor().setOverlayEnabled(!waveform().color.overlay.has_value());
    EXPECT_EQ(waveform().minimumBarHeight, 8);
    EXPECT_EQ(waveform().maximumBarHeight, 6);
}

// ---- The editor window's inspector

// Every dialog as a script: questions take the next answer, files the next path.
class ScriptedDialogs final : public ThemeDialogs {
public:
    QStringList errors;
    QStringList questions;
    std::deque<bool> confirmations;

    void showError(const QString &message) override { errors.append(message); }
    bool confirm(const QString &message, const QString &informative, const QString &first, const QString &second) override
    {
        questions.append(QStringList{message, informative, first, second}.join(u'|'));
        if (confirmations.empty())
            return false;
        const bool answer = confirmations.front();
        confirmations.pop_front();
        return answer;
    }
    std::optional<int> ask(const QString &message, const QString &informative, const QStringList &buttons) override
    {
        questions.append((QStringList{message, informative} + buttons).join(u'|'));
        return std::nullopt;
    }
    std::optional<QString> chooseThemePackage() override { return std::nullopt; }
    std::optional<QString> chooseExportLocation(const QString &) override { return std::nullopt; }
    std::optional<QString> chooseImage() override { return std::nullopt; }
};

class NoTokenMenu final : public ThemeTokenMenuPresenter {
public:
    void popUp(const QList<ThemeTokenMenuItem> &, std::function<void(const QString &)>) override {}
};

// The real editor window on a temporary library, offscreen.
class InspectorEditorWindow : public ::testing::Test {
protected:
    InspectorEditorWindow()
    {
        clip = root.filePath(QStringLiteral("clip.wav"));
        testing::WaveFileBytes::write(clip, testing::WaveFileBytes::pcm16(std::vector<float>(1600, 0.25f)));
        preferences.setValue(QString::fromLatin1(themeeditorkeys::kLastThemeAuthor), QStringLiteral("Ada"));
        window = std::make_unique<ThemeEditorWindow>(ThemeEditorWindow::Dependencies{
            .clock = clock,
            .audioFiles = *reader,
            .sampleRecording = [this] { return std::optional<QString>(clip); },
            .defaultDefinition = testing::defaultThemeDefinition(),
            .store = store,
            .dialogs = dialogs,
            .preferences = preferences,
            .motion = motion,
            .tokenMenu = tokenMenu,
            .keyboardModifiers = [] { return Qt::NoModifier; },
            .writePackage = {}});
    }

    ThemeEditorView &view() { return window->view(); }
    ThemeEditorDraft &draft() { return window->draft(); }

    QTemporaryDir root;
    QString clip;
    PreferenceStore preferences{root.filePath(QStringLiteral("preferences.json"))};
    ThemeFileSystem files;
    ThemeStore store{ThemeStore::Dependencies{
        .defaults = preferences,
        .files = files,
        .themesDirectory = root.filePath(QStringLiteral("Themes")),
        .defaultTheme = builtInDefaultTheme::record(testing::buildDir() + QStringLiteral("/resources/Themes/default.tlvtheme")),
        .preinstallPackages = {},
        .resetsEarlierScheme = false,
        .now = [] { return QDateTime::currentDateTime(); },
    }};
    ScriptedDialogs dialogs;
    testing::ManualClock clock;
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::createWav();
    FixedMotionPreferences motion{true};
    NoTokenMenu tokenMenu;
    std::unique_ptr<ThemeEditorWindow> window;
};

TEST_F(InspectorEditorWindow, ResetAndLoadingForgetTheRememberedOverlays)
{
    view().setGlobalInspector(true);
    auto *palette = view().inspectorBody().findChild<ThemePaletteSection *>();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(view().inspectorScrollController().anchor(QString::fromLatin1(ThemePaletteSection::kAnchor)), palette);

    const QString key = QStringLiteral("capsule.content");
    const auto remember = [&] {
        view().inspectorContext().overlayMemory.switched(key, kOverlaid, false);
        ASSERT_TRUE(view().overlayMemory().remembered(key).has_value());
    };
    remember();
    ThemeDefinition edited = draft().definition();
    edited.name = QStringLiteral("Edited");
    draft().setDefinition(edited);
    view().resetEdits();
    EXPECT_FALSE(view().overlayMemory().remembered(key).has_value());

    remember();
    view().openLibraryTheme(testing::recordOf(testing::defaultThemeDefinition()));
    EXPECT_FALSE(view().overlayMemory().remembered(key).has_value());
    EXPECT_EQ(view().inspectorContext().overlayMemory.switched(key, kPlain, true).overlay,
              ThemeOverlayMemory::kDefaultOverlay);
}

TEST_F(InspectorEditorWindow, TheWaveformObjectShowsTheWaveformSection)
{
    view().selectTreeObject(ThemeEditorObject::waveform);
    auto *section = view().inspectorBody().findChild<ThemeWaveformSection *>();
    ASSERT_NE(section, nullptr);
    section->widthField().lineEdit().setFocus();
    section->widthField().lineEdit().selectAll();
    QTest::keyClicks(&section->widthField().lineEdit(), QStringLiteral("4.5"));
    QTest::keyClick(&section->widthField().lineEdit(), Qt::Key_Return);
    EXPECT_EQ(draft().definition().waveform.barWidth, 4.5);

    view().selectTreeObject(ThemeEditorObject::capsuleText);
    EXPECT_EQ(view().inspectorBody().findChild<ThemeWaveformSection *>(), nullptr);
}

} // namespace
} // namespace talvenor
