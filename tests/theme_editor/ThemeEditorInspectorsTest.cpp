/*
 * Drives the theme editor's inspector controls inside the test process and checks what an edit
 * leaves in the theme definition, in the widgets and on the undo stack. A control gets its values
 * from a shared draft: typing, clicking or calling it changes the draft's definition, and a change
 * made straight on the draft must reach the control in turn. InspectorWindow hosts single controls
 * in a plain window, the waveform and font-picker fixtures build on it, and InspectorEditorWindow
 * runs the whole editor window on a temporary library. Tests that count undo steps end coalescing
 * after their set-up edits, so that the set-up does not merge with the step under test. Dialogs
 * are answered from queues that must be filled before the call that asks.
 */
#include "ThemeEditorDocumentFixture.h"
#include "ThemeTestFonts.h"
#include "WaveFileBytes.h"

#include "platform/AudioFileReader.h"
#include "platform/MotionPreferences.h"
#include "support/TemporaryThemeLibrary.h"
#include "theme/ThemeTokenResolution.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/document/ThemeTokenMenuPresenter.h"
#include "theme_editor/editor/ThemeEditorPreferenceKeys.h"
#include "theme_editor/editor/ThemeEditorDocumentFlows.h"
#include "theme_editor/editor/ThemeEditorView.h"
#include "theme_editor/editor/ThemeEditorWindow.h"
#include "theme_editor/controls/ScrubbablePercentageField.h"
#include "theme_editor/controls/EditorSelect.h"
#include "theme_editor/controls/ThemeEditorFieldBox.h"
#include "theme_editor/controls/ThemeEditorToggles.h"
#include "theme_editor/inspectors/ThemeColorReferenceEditor.h"
#include "theme_editor/inspectors/ThemeColorWell.h"
#include "theme_editor/inspectors/ThemeFontChoiceModel.h"
#include "theme_editor/inspectors/ThemeFontPicker.h"
#include "theme_editor/inspectors/ThemeFontWeightSelect.h"
#include "theme_editor/inspectors/ThemeInstalledFontList.h"
#include "theme_editor/inspectors/ThemeTypographySection.h"
#include "theme_editor/inspectors/ThemeOverlayMemory.h"
#include "theme_editor/inspectors/ThemePaletteSection.h"
#include "theme_editor/inspectors/ThemeWaveformSection.h"
#include "ui/AppFocusRegistry.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QListView>
#include <QToolButton>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <deque>

#include <sys/stat.h>

namespace talvenor {
namespace {

using testing::DraftFixture;
using R = ThemeColorRole;

constexpr ThemeColorReference kPlain{.role = R::accent, .opacity = 0.8, .overlay = std::nullopt};
// Differs from kPlain in role, opacity and overlay, so a mix-up of the parts shows. Its overlay,
// black at 0.3, also differs from the default of white at 0.12, so a restored overlay cannot be
// mistaken for the default one.
constexpr ThemeColorReference kOverlaid{.role = R::danger, .opacity = 0.4, .overlay = ThemeColorOverlay{R::black, 0.3}};

// A shown window with the controls under test over a draft, with motion reduced so overlay
// controls appear and go at once.
class InspectorWindow : public ::testing::Test, public DraftFixture {
protected:
    // place() adds to window.layout(), which is null until a layout is set here. The window owns
    // the layout.
    InspectorWindow() { window.setLayout(new QVBoxLayout); }

    // Hands back the control it was given, so a test can create and place it in one expression.
    // Adding it to the layout makes it a child of the window, which then deletes it. The window is
    // shown so that the controls have real positions and can take the focus.
    template<typename Control>
    Control *place(Control *control)
    {
        window.layout()->addWidget(control);
        window.show();
        return control;
    }

    // Lends the fixture's own objects to a control. Controls built from it work on the same
    // overlay memory and the same draft.
    ThemeInspectorContext context()
    {
        return {.draft = *draft, .overlayMemory = memory, .motion = motion, .focusRegistry = focusRegistry};
    }

    ThemeColorReferenceEditor *waveformColorEditor()
    {
        // The accessor is a generic lambda returning auto &, so the same one fits both a const
        // definition for reading and a mutable one for writing.
        return place(new ThemeColorReferenceEditor(
            QStringLiteral("Bars"),
            colorKeyPath(*draft, QStringLiteral("waveform.color"), [](auto &d) -> auto & { return d.waveform.color; }),
            context()));
    }
    const ThemeColorReference &waveformColor() const { return draft->definition().waveform.color; }
    void setWaveformColor(ThemeColorReference reference)
    {
        // Goes straight to the draft, past any control. A test can use it as set-up, or later as a
        // change from elsewhere that the control has to follow.
        edit([&](ThemeDefinition &d) { d.waveform.color = reference; });
        // Without this the first change a control makes could join the set-up's undo step, and the
        // step counts would come out one short.
        draft->endCoalescing();
    }

    ThemeOverlayMemory memory;
    FixedMotionPreferences motion{true};
    AppFocusRegistry focusRegistry;
    // Declared last so that it is destroyed first of these members: the controls are its children
    // and go while the memory, motion and registry lent to them still exist.
    QWidget window;
};

// ---- Overlay memory

TEST(ThemeOverlayMemoryTest, SwitchingOffAndOnBringsBackEachReferencesOwnOverlay)
{
    ThemeOverlayMemory memory;
    // Never remembered: white at 12 %, role and opacity kept.
    EXPECT_EQ(memory.switched(QStringLiteral("a"), kPlain, true),
              (ThemeColorReference{.role = R::accent, .opacity = 0.8, .overlay = ThemeColorOverlay{R::white, 0.12}}));

    // Switching off stores the whole reference under its key and returns it without the overlay.
    // Here "b" keeps danger at 0.4 with black at 0.3, while the caller gets danger at 0.4 with
    // none.
    const ThemeColorReference off = memory.switched(QStringLiteral("b"), kOverlaid, false);
    EXPECT_EQ(off, (ThemeColorReference{.role = R::danger, .opacity = 0.4, .overlay = std::nullopt}));
    // Another reference's switching leaves b's memory alone.
    memory.switched(QStringLiteral("a"), kPlain, false);
    // Role and opacity changed while off are kept; the overlay comes back.
    const ThemeColorReference edited{.role = R::primary, .opacity = 0.6, .overlay = std::nullopt};
    // Only the overlay is taken from the memory. The entry holds danger at 0.4, the reference
    // passed in is primary at 0.6, and the result is primary at 0.6 with the remembered black at
    // 0.3.
    EXPECT_EQ(memory.switched(QStringLiteral("b"), edited, true),
              (ThemeColorReference{.role = R::primary, .opacity = 0.6, .overlay = ThemeColorOverlay{R::black, 0.3}}));
    // The entry stays after switching on.
    EXPECT_EQ(memory.remembered(QStringLiteral("b")), kOverlaid);
    // "a" was remembered without an overlay: switching on gives the default.
    EXPECT_EQ(memory.switched(QStringLiteral("a"), kPlain, true).overlay, ThemeOverlayMemory::kDefaultOverlay);

    memory.clear();
    // The same call gave black at 0.3 before clear(). With the entry gone it falls back to the
    // default, white at 0.12.
    EXPECT_EQ(memory.switched(QStringLiteral("b"), edited, true).overlay, ThemeOverlayMemory::kDefaultOverlay);
}

// ---- Colour-reference editor

TEST_F(InspectorWindow, TheOverlayCheckboxRemembersAndRestoresThroughTheDraft)
{
    setWaveformColor(kOverlaid);
    ThemeColorReferenceEditor *editor = waveformColorEditor();
    EXPECT_TRUE(editor->overlayCheckbox().isChecked());
    EXPECT_TRUE(editor->overlayControls().isVisibleTo(&window));

    // Taken after the set-up, so that the counts below measure the clicks alone.
    const int stepsBefore = stack.count();
    editor->overlayCheckbox().click();
    // Read from the definition, not from the widget: the checkbox has to write through the draft
    // for this to change.
    EXPECT_EQ(waveformColor(), (ThemeColorReference{.role = R::danger, .opacity = 0.4, .overlay = std::nullopt}));
    EXPECT_FALSE(editor->overlayCheckbox().isChecked());
    // With the overlay off the row shows only the checkbox.
    EXPECT_FALSE(editor->overlayControls().isVisibleTo(&window));
    EXPECT_TRUE(editor->overlayCheckbox().isVisibleTo(&window));
    EXPECT_EQ(stack.count(), stepsBefore + 1);

    // Time passes on the manual clock between the two clicks, so that the second is recorded as an
    // undo step of its own.
    clock.advance(std::chrono::seconds(1));
    editor->overlayCheckbox().click();
    // The definition no longer holds any overlay at this point, so black at 0.3 can only come from
    // the overlay memory.
    EXPECT_EQ(waveformColor(), kOverlaid);
    EXPECT_TRUE(editor->overlayControls().isVisibleTo(&window));
    EXPECT_EQ(stack.count(), stepsBefore + 2);

    // One undo takes back exactly the switch-on.
    stack.undo();
    EXPECT_FALSE(waveformColor().overlay.has_value());
}

TEST_F(InspectorWindow, WithMotionTheOverlayControlsSlideAwayAndBack)
{
    setWaveformColor(kOverlaid);
    // False lets the slide run. The fixture's own motion is set to true, which makes the controls
    // change at once, so this test passes its own context to the editor.
    FixedMotionPreferences moving{false};
    auto *editor = place(new ThemeColorReferenceEditor(
        QStringLiteral("Bars"),
        colorKeyPath(*draft, QStringLiteral("waveform.color"), [](auto &d) -> auto & { return d.waveform.color; }),
        {.draft = *draft, .overlayMemory = memory, .motion = moving, .focusRegistry = focusRegistry}));
    QWidget &controls = editor->overlayControls();
    editor->setOverlayEnabled(false);
    // Still on screen while it slides away, then gone.
    EXPECT_TRUE(controls.isVisibleTo(&window));
    // qWaitFor runs the event loop, which the animation needs to advance. It ends as soon as the
    // controls are hidden and fails after five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controls.isVisibleTo(&window); }, 5000));
    // Switched on and off again before the slide ends: it settles where the last switch says.
    editor->setOverlayEnabled(true);
    editor->setOverlayEnabled(false);
    // No events are processed between these three calls, so a new switch always meets a slide that
    // has not finished.
    editor->setOverlayEnabled(true);
    // Visibility alone would already hold while the slide is under way. The maximum width
    // returning to QWIDGETSIZE_MAX shows that it has ended and that the controls are no longer
    // held to a narrower width.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controls.isVisibleTo(&window) && controls.maximumWidth() == QWIDGETSIZE_MAX; }, 5000));
    // Off and on several times over, the overlay is still the original one: switching off
    // mid-slide must not remember a reference that has lost its overlay.
    EXPECT_EQ(waveformColor(), kOverlaid);
}

TEST_F(InspectorWindow, EachControlChangesOnlyItsOwnPartOfTheReference)
{
    setWaveformColor(kOverlaid);
    ThemeColorReferenceEditor *editor = waveformColorEditor();

    ThemeRolePickerControl &roles = editor->rolePicker();
    // The entries are found by their raw text key. findText returns -1 for a missing entry, which
    // the assertion below catches before the index is used.
    const int accent = roles.findText(QStringLiteral("theme.editor.role.accent"));
    ASSERT_GE(accent, 0);
    roles.setCurrentIndex(accent);
    // Setting the index from code does not emit activated, which Qt keeps for a user's choice, so
    // the test sends the signal itself.
    Q_EMIT roles.activated(accent);
    EXPECT_EQ(waveformColor(), (ThemeColorReference{.role = R::accent, .opacity = 0.4, .overlay = kOverlaid.overlay}));

    QLineEdit &opacity = editor->opacityField().textBox().lineEdit();
    opacity.setFocus();
    // The field shows 40 at first. Selecting it all makes the typed 70 replace it instead of being
    // added to it, and Return commits the value, stored as the fraction 0.7.
    opacity.selectAll();
    QTest::keyClicks(&opacity, QStringLiteral("70"));
    QTest::keyClick(&opacity, Qt::Key_Return);
    EXPECT_EQ(waveformColor(), (ThemeColorReference{.role = R::accent, .opacity = 0.7, .overlay = kOverlaid.overlay}));

    ThemeRolePickerControl &overlayRoles = editor->overlayRolePicker();
    EXPECT_EQ(overlayRoles.count(), 2);
    const int white = overlayRoles.findText(QStringLiteral("theme.editor.role.white"));
    overlayRoles.setCurrentIndex(white);
    Q_EMIT overlayRoles.activated(white);
    // The overlay was black at 0.3: its role changes to white while its strength stays. The next
    // line checks that the reference's own opacity, 0.7 by now, is not touched by the overlay's
    // picker.
    EXPECT_EQ(waveformColor().overlay, (ThemeColorOverlay{R::white, 0.3}));
    EXPECT_EQ(waveformColor().opacity, 0.7);
    EXPECT_EQ(editor->overlayOpacityField().accessibleName(), QStringLiteral("theme.editor.overlay_opacity"));
    // The main opacity field is named after the row's label, "Bars", while the overlay's field
    // above carries a name without it.
    EXPECT_EQ(editor->opacityField().accessibleName(), QStringLiteral("Bars theme.editor.opacity"));
}

TEST_F(InspectorWindow, PercentagesShowWholeNumbersOfTheStoredFraction)
{
    setWaveformColor({.role = R::primary, .opacity = 0.5, .overlay = ThemeColorOverlay{R::white, 0.125}});
    ThemeColorReferenceEditor *editor = waveformColorEditor();
    EXPECT_EQ(editor->opacityField().text(), QStringLiteral("50"));
    // 0.125 is 12.5 %, and the half is rounded up to 13.
    EXPECT_EQ(editor->overlayOpacityField().text(), QStringLiteral("13"));
    // A change from elsewhere (an undo) reaches the fields.
    setWaveformColor({.role = R::primary, .opacity = 0.25, .overlay = std::nullopt});
    // The new colour did not pass through the editor, so the field shows 25 only if it follows the
    // draft's changes. The overlay is gone from the definition too, and its controls must hide
    // without a click on the checkbox.
    EXPECT_EQ(editor->opacityField().text(), QStringLiteral("25"));
    EXPECT_FALSE(editor->overlayControls().isVisibleTo(&window));
}

// ---- Palette

TEST_F(InspectorWindow, OnlyWhiteAndBlackAreFixed)
{
    auto *section = place(new ThemePaletteSection(context()));
    // Walks the role table itself, so a role added there is checked here as well.
    for (ThemeColorRole role : kThemeColorRoleTable.allCases()) {
        SCOPED_TRACE(kThemeColorRoleTable.text(role).toStdString());
        const bool isFixed = role == R::white || role == R::black;
        const ThemeColorWell &well = section->well(role);
        const QString help = QStringLiteral("theme.editor.role_help.") + kThemeColorRoleTable.text(role);
        EXPECT_EQ(well.isEnabled(), !isFixed);
        EXPECT_EQ(well.accessibleName(), QStringLiteral("theme.editor.role.") + kThemeColorRoleTable.text(role));
        EXPECT_EQ(well.accessibleDescription(), isFixed ? QStringLiteral("theme.editor.fixed") : QString());
        // A fixed role keeps its help text and gets the fixed note after a dot. The others show
        // the help text alone.
        EXPECT_EQ(well.toolTip(), isFixed ? help + QStringLiteral(" \u00B7 theme.editor.fixed") : help);
    }
    EXPECT_EQ(section->well(R::white).color(), QColor(255, 255, 255));
    EXPECT_EQ(section->well(R::black).color(), QColor(0, 0, 0));
    // The grid pairs primary with secondary, and white with black.
    EXPECT_EQ(section->well(R::primary).mapTo(section, QPoint()).y(), section->well(R::secondary).mapTo(section, QPoint()).y());
    // Equal heights put two wells in the same row, and the smaller x puts primary on the left. The
    // positions are mapped to the section because a widget's own position is relative to its
    // direct parent.
    EXPECT_LT(section->well(R::primary).mapTo(section, QPoint()).x(), section->well(R::secondary).mapTo(section, QPoint()).x());
    EXPECT_EQ(section->well(R::white).mapTo(section, QPoint()).y(), section->well(R::black).mapTo(section, QPoint()).y());
}

TEST_F(InspectorWindow, APickStoresRedGreenAndBlueOnlyAndFixedRolesIgnoreIt)
{
    auto *section = place(new ThemePaletteSection(context()));
    const ThemeDefinition before = draft->definition();
    // 51, 102 and 204 out of 255 are 0.2, 0.4 and 0.8. The alpha of 64 has no place in the stored
    // colour, so the well shows the colour with full alpha, 255. The small tolerance allows for
    // floating-point conversion.
    section->pick(R::warning, QColor(51, 102, 204, 64));
    const ThemePaletteColor warning = draft->definition().palette.warning;
    EXPECT_NEAR(warning.red, 0.2, 1e-6);
    EXPECT_NEAR(warning.green, 0.4, 1e-6);
    EXPECT_NEAR(warning.blue, 0.8, 1e-6);
    EXPECT_EQ(section->well(R::warning).color(), QColor(51, 102, 204));
    EXPECT_EQ(section->well(R::warning).color().alpha(), 255);

    const ThemeColorPalette afterWarning = draft->definition().palette;
    // Calls pick() directly, past the disabled wells: the fixed roles must be refused by the
    // section itself and not only by a button that cannot be pressed.
    section->pick(R::white, Qt::red);
    section->pick(R::black, Qt::red);
    EXPECT_EQ(draft->definition().palette, afterWarning);
    // Guards the check above: it shows that the palette can change here, as the warning colour
    // did.
    EXPECT_NE(before.palette, afterWarning);
}

TEST_F(InspectorWindow, TheColourDialogPreviewsLiveAndOkIsOneStepWhileCancelLeavesNone)
{
    auto *section = place(new ThemePaletteSection(context()));
    const ThemeColorPalette original = draft->definition().palette;

    section->well(R::primary).click();
    // The section gives access to its dialog while it is open. After the dialog is accepted the
    // same call returns null, so the pointer must be fetched again for the next dialog.
    QColorDialog *dialog = section->colorDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // Two colours in a row stand for a user moving through the dialog. Both reach the palette, yet
    // they must end up in one undo step.
    dialog->setCurrentColor(QColor(0xd0, 0x20, 0x20));
    dialog->setCurrentColor(QColor(0x20, 0xd0, 0x20));
    // Live: the palette already follows the dialog.
    EXPECT_EQ(section->well(R::primary).color(), QColor(0x20, 0xd0, 0x20));
    dialog->accept();
    EXPECT_EQ(section->colorDialog(), nullptr);
    // Nothing was edited before the dialog, so the count is exactly the one step made by accepting
    // it. The undo below then goes back to the original palette and not to the first colour tried.
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(themeColor::drawnRoleColor(R::primary, draft->definition().palette), QColor(0x20, 0xd0, 0x20));
    stack.undo();
    EXPECT_EQ(draft->definition().palette, original);
    // Puts the picked colour back, so that the cancelled dialog below is measured against a
    // changed palette and an undo stack holding one step.
    stack.redo();

    const ThemeColorPalette picked = draft->definition().palette;
    section->well(R::danger).click();
    dialog = section->colorDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setCurrentColor(Qt::blue);
    // The preview has really changed the draft. Without this check, the comparison after reject()
    // would also pass for a dialog that did nothing.
    EXPECT_NE(draft->definition().palette, picked);
    dialog->reject();
    EXPECT_EQ(draft->definition().palette, picked);
    EXPECT_EQ(stack.count(), 1);
    // The live preview keeps a transaction open on the draft. Cancelling has to close it as well
    // as restore the palette, or later edits would fall into it.
    EXPECT_FALSE(draft->isTransactionOpen());
}

// ---- Weight

TEST_F(InspectorWindow, TheWeightSelectChangesOnlyTheWeightOfItsStyle)
{
    edit([](ThemeDefinition &d) { d.typography.resultBody = {.pointSize = 15, .weight = ThemeFontWeight::regular}; });
    // A second text style kept as a witness: the select is bound to resultBody alone and must
    // leave this one as it is.
    const ThemeTextStyle capsule = draft->definition().typography.capsuleText;
    EditorSelect *select = place(themeFontWeightSelect(
        *draft, definitionBinding<ThemeTextStyle>(*draft, [](auto &d) -> auto & { return d.typography.resultBody; }),
        context().fields()));
    EXPECT_EQ(select->width(), 88);
    EXPECT_EQ(select->accessibleName(), QStringLiteral("theme.editor.weight"));
    // The caller owns the menu made here, hence the unique_ptr. The menu is never shown:
    // triggering an action does what a click on it would.
    std::unique_ptr<QMenu> menu(select->makeMenu());
    QStringList titles;
    for (QAction *action : menu->actions())
        titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("theme.editor.weight.regular"), QStringLiteral("theme.editor.weight.medium"),
                                   QStringLiteral("theme.editor.weight.semibold"), QStringLiteral("theme.editor.weight.bold")}));
    // Index 2 is semibold in the list checked above. The point size of 15 must survive, since the
    // select writes only the weight of the bound style.
    menu->actions().at(2)->trigger();
    EXPECT_EQ(draft->definition().typography.resultBody,
              (ThemeTextStyle{.pointSize = 15, .weight = ThemeFontWeight::semibold}));
    EXPECT_EQ(draft->definition().typography.capsuleText, capsule);
    EXPECT_EQ(select->currentTitle(), QStringLiteral("theme.editor.weight.semibold"));
    edit([](ThemeDefinition &d) { d.typography.resultBody.weight = ThemeFontWeight::bold; });
    // The weight changed behind the select's back, and its title has to follow the draft.
    EXPECT_EQ(select->currentTitle(), QStringLiteral("theme.editor.weight.bold"));
}

// ---- Waveform

struct RangeCase {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char *name;
    double minimum;
    double maximum;
    double capsuleHeight;
    double topInset;
    double bottomInset;
    // The expected ranges, written as lower then upper limit.
    EditorNumericField::Range minimumRange;
    EditorNumericField::Range maximumRange;
};

// Changes five values of the default definition. The room for the bars is the capsule's height
// less the top and bottom insets: 36 with 6 and 6 leaves 24. Nothing is clamped here, so a case
// may ask for a negative maximum or insets larger than the capsule.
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

// The minimum's range starts at 1 and ends half a point below the current maximum, but no higher
// than 8 and no lower than 1. A maximum of 20 gives 8, a maximum of 8 gives 7.5, and a maximum of
// 1 or -3 gives 1, which leaves the single value 1.
TEST_P(WaveformRanges, BoundEachOtherAndTheCapsulesRoom)
{
    const RangeCase &c = GetParam();
    const ThemeDefinition definition = waveformDefinition(c.minimum, c.maximum, c.capsuleHeight, c.topInset, c.bottomInset);
    const EditorNumericField::Range minimum = waveformRanges::minimumBarHeight(definition);
    const EditorNumericField::Range maximum = waveformRanges::maximumBarHeight(definition);
    // Compared exactly, without a tolerance: the limits are whole or half points, which a double
    // holds exactly.
    EXPECT_EQ(minimum.lower, c.minimumRange.lower);
    EXPECT_EQ(minimum.upper, c.minimumRange.upper);
    EXPECT_EQ(maximum.lower, c.maximumRange.lower);
    EXPECT_EQ(maximum.upper, c.maximumRange.upper);
    // Holds even when the insets take more than the whole capsule: the upper limit is raised to
    // the lower one, so the field is left with one value and not with a reversed range.
    EXPECT_LE(maximum.lower, maximum.upper);
}

// The maximum's range starts at 12, or half a point above the current minimum if that is more, and
// ends at the capsule's room or 32, whichever is less. A minimum of 12 gives 12.5. Insets of 5 and
// 5 in a height of 20 leave 10, which is below 12.5, so both limits become 12.5.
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
    // The values are in the draft before the section is built, so its fields start from them. They
    // differ from the first result expected of each field in the typing tests, such as 3 going to
    // 10 for the width, so a field that ignored the keys would fail.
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

    // Types as a user would: the selection makes the new text replace the old, and Return commits
    // it. The value goes through the field's own rounding and clamping before it reaches the
    // draft.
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

// One row ties a field to the token it edits through two member pointers: a getter of the section
// and a data member of the waveform tokens. The loop can then treat the different fields alike.
struct TypedCase {
    const char *name;
    EditorNumericField &(ThemeWaveformSection::*field)() const;
    const char *typed;
    double ThemeWaveformTokens::*stored;
    double expected;
};

TEST_F(WaveformSectionTest, TypedValuesAreClampedAndRoundedIntoTheirField)
{
    // Values are rounded to half points and kept within the range: 7.3 becomes 7.5. The limits
    // have the last word, so 10.3 ends as 10 and not 10.5, and 0.7 as 1 and not 0.5. The 40 stops
    // at 24, the room inside the capsule.
    const TypedCase cases[] = {
        {"min 7.3", &ThemeWaveformSection::minimumHeightField, "7.3", &ThemeWaveformTokens::minimumBarHeight, 7.5},
        {"min 0", &ThemeWaveformSection::minimumHeightField, "0", &ThemeWaveformTokens::minimumBarHeight, 1},
        {"min 9", &ThemeWaveformSection::minimumHeightField, "9", &ThemeWaveformTokens::minimumBarHeight, 8},
        {"width 10.3", &ThemeWaveformSection::widthField, "10.3", &ThemeWaveformTokens::barWidth, 10},
        {"spacing 0.7", &ThemeWaveformSection::spacingField, "0.7", &ThemeWaveformTokens::barSpacing, 1},
        {"max 40", &ThemeWaveformSection::maximumHeightField, "40", &ThemeWaveformTokens::maximumBarHeight, 24},
    };
    // The cases run in order on one draft. The minimum is 8 by the time the maximum is typed, and
    // half a point above it is still below 12, so the maximum's range remains 12 to 24.
    for (const TypedCase &c : cases) {
        SCOPED_TRACE(c.name);
        type((section->*c.field)(), QString::fromLatin1(c.typed));
        EXPECT_EQ(waveform().*c.stored, c.expected);
    }
}

TEST_F(WaveformSectionTest, TheCountIsWholeAndStaysWithinThreeToTwelve)
{
    // A count has no half steps: 7.5 is rounded up to 8 and 12.4 down to 12, while 2 is raised to
    // the lowest count of 3.
    const std::pair<const char *, qint64> cases[] = {{"7.5", 8}, {"2", 3}, {"12.4", 12}};
    for (const auto &[typed, expected] : cases) {
        SCOPED_TRACE(typed);
        type(section->countField(), QString::fromLatin1(typed));
        EXPECT_EQ(waveform().barCount, expected);
    }
    // Relies on the last case having left the count at 12: a step up from the top of the range
    // must stay there.
    QTest::keyClick(&section->countField().lineEdit(), Qt::Key_Up);
    EXPECT_EQ(waveform().barCount, 12);
}

TEST_F(WaveformSectionTest, AStoredHeightOutsideItsRangeShowsAsStoredUntilEdited)
{
    // Inner height 20: the maximum's range is 12 … 20, the stored 30 is shown as it is.
    edit([](ThemeDefinition &d) {
        // Only the height changes, the insets stay at 6 and 6. The draft takes 30 as it is,
        // because the range limits what is typed or stepped in the field and not what a definition
        // may hold.
        d.capsuleSize.height = 32;
        d.waveform.maximumBarHeight = 30;
    });
    EXPECT_EQ(section->maximumHeightField().range().upper, 20);
    EXPECT_EQ(section->maximumHeightField().lineEdit().text(), QStringLiteral("30"));
    section->maximumHeightField().lineEdit().setFocus();
    QTest::keyClick(&section->maximumHeightField().lineEdit(), Qt::Key_Down);
    // One press brings the 30 down to the limit of 20 as soon as the field is edited. The minimum
    // bar height is not adjusted along with it.
    EXPECT_EQ(waveform().maximumBarHeight, 20);
    EXPECT_EQ(waveform().minimumBarHeight, 4);
}

TEST_F(WaveformSectionTest, EditingOneHeightMovesTheOthersRangeButNeverItsValue)
{
    type(section->minimumHeightField(), QStringLiteral("8"));
    EXPECT_EQ(waveform().maximumBarHeight, 20);
    // Half a point above the new minimum would be 8.5, which is still below the fixed floor of 12,
    // so the limit does not move.
    EXPECT_EQ(section->maximumHeightField().range().lower, 12);

    type(section->maximumHeightField(), QStringLiteral("12"));
    EXPECT_EQ(waveform().minimumBarHeight, 8);
    // The minimum's range follows the new maximum at once.
    EXPECT_EQ(section->minimumHeightField().range().upper, 8);
    // 6 lies below what the maximum's field would accept, so it is set on the draft. The minimum's
    // upper limit drops to 5.5 while the stored minimum stays at 8, outside its range: ranges
    // follow the other value, stored values do not.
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
    // Answers are used up from the front, in the order the questions come.
    std::deque<bool> confirmations;

    void showError(const QString &message) override { errors.append(message); }
    // Records the question before looking for an answer, so an unexpected question is seen even
    // when no answer was queued. An empty queue counts as a refusal. The four texts are joined
    // with bars so that a test can compare the title, the message and both buttons as one string.
    bool confirm(const QString &message, const QString &informative, const QString &first, const QString &second) override
    {
        questions.append(QStringList{message, informative, first, second}.join(u'|'));
        if (confirmations.empty())
            return false;
        // Copied before pop_front(), which destroys the element that front() refers to.
        const bool answer = confirmations.front();
        confirmations.pop_front();
        return answer;
    }
    // Recorded in the same list as the yes-or-no questions, and always dismissed without a choice.
    std::optional<int> ask(const QString &message, const QString &informative, const QStringList &buttons) override
    {
        questions.append((QStringList{message, informative} + buttons).join(u'|'));
        return std::nullopt;
    }
    // Packages, export locations and images have no queue: these dialogs always act as cancelled.
    std::optional<QString> chooseThemePackage() override { return std::nullopt; }
    std::optional<QString> chooseExportLocation(const QString &) override { return std::nullopt; }
    std::optional<QString> chooseImage() override { return std::nullopt; }
    std::optional<QString> chooseFontFile() override
    {
        // Counted before the queue is read, so a dialog that ends without a file is counted too.
        ++fontFileChoices;
        if (fontFiles.empty())
            return std::nullopt;
        const std::optional<QString> file = fontFiles.front();
        fontFiles.pop_front();
        return file;
    }

    // An entry without a value stands for a dialog the user cancels, the same result as an empty
    // queue.
    std::deque<std::optional<QString>> fontFiles;
    int fontFileChoices = 0;
};

// Drops the items and the callback, so in these tests no token is ever chosen from a menu.
class NoTokenMenu final : public ThemeTokenMenuPresenter {
public:
    void popUp(const QList<ThemeTokenMenuItem> &, std::function<void(const QString &)>) override {}
};

// The real editor window on a temporary library, offscreen.
class InspectorEditorWindow : public ::testing::Test, protected testing::TemporaryThemeLibrary<> {
protected:
    InspectorEditorWindow()
    {
        clip = root.filePath(QStringLiteral("clip.wav"));
        // A real, short recording of 1600 samples at a steady 0.25, so that the path handed to the
        // window names a file that can be read.
        testing::WaveFileBytes::write(clip, testing::WaveFileBytes::pcm16(std::vector<float>(1600, 0.25f)));
        preferences.setValue(QString::fromLatin1(themeeditorkeys::kLastThemeAuthor), QStringLiteral("Ada"));
        // Everything passed in belongs to the fixture or its library base. The window is created
        // in the constructor's body, after the clip exists and the members are in place.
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
            .focusRegistry = focusRegistry,
            .keyboardModifiers = [] { return Qt::NoModifier; },
            .writePackage = {}});
    }

    ThemeEditorView &view() { return window->view(); }
    ThemeEditorDraft &draft() { return window->draft(); }

    QString clip;
    ScriptedDialogs dialogs;
    testing::ManualClock clock;
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::createWav();
    FixedMotionPreferences motion{true};
    NoTokenMenu tokenMenu;
    AppFocusRegistry focusRegistry;
    // Declared last so that it is destroyed before the dialogs, clock, reader and registry given
    // to it.
    std::unique_ptr<ThemeEditorWindow> window;
};

TEST_F(InspectorEditorWindow, ResetAndLoadingForgetTheRememberedOverlays)
{
    // The palette section is looked up in the inspector's body, so the global inspector has to be
    // showing first.
    view().setGlobalInspector(true);
    auto *palette = view().inspectorBody().findChild<ThemePaletteSection *>();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(view().inspectorScrollController().anchor(QString::fromLatin1(ThemePaletteSection::kAnchor)), palette);

    const QString key = QStringLiteral("capsule.content");
    // Writes through the memory handed to the inspectors and reads through the view, which shows
    // that both are the same memory. A failed assertion inside the lambda ends only the lambda and
    // not the test.
    const auto remember = [&] {
        view().inspectorContext().overlayMemory.switched(key, kOverlaid, false);
        ASSERT_TRUE(view().overlayMemory().remembered(key).has_value());
    };
    remember();
    ThemeDefinition edited = draft().definition();
    edited.name = QStringLiteral("Edited");
    // Gives resetEdits() a changed draft to take back.
    draft().setDefinition(edited);
    view().resetEdits();
    EXPECT_FALSE(view().overlayMemory().remembered(key).has_value());

    remember();
    view().documentFlows().openLibraryTheme(testing::recordOf(testing::defaultThemeDefinition()));
    EXPECT_FALSE(view().overlayMemory().remembered(key).has_value());
    // Forgotten means more than a missing entry: switching on now gives white at 0.12 and not the
    // black at 0.3 remembered before the theme was opened.
    EXPECT_EQ(view().inspectorContext().overlayMemory.switched(key, kPlain, true).overlay,
              ThemeOverlayMemory::kDefaultOverlay);
}

TEST_F(InspectorEditorWindow, ALocatedFontTravelsInTheThemeAddedToTheLibrary)
{
    const QString font = root.filePath(QStringLiteral("Quill.ttf"));
    {
        // The inner scope closes the file, so its bytes are written out before the picker reads
        // it.
        QFile file(font);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(testing::trueTypeFont(QStringLiteral("Quill-Regular")));
    }
    ThemeDefinition named = draft().definition();
    // A recognisable id, by which the theme is found again among those in the library below.
    named.id = QStringLiteral("quill");
    named.name = QStringLiteral("Quill");
    draft().setDefinition(named);
    view().setGlobalInspector(true);
    auto *picker = view().inspectorBody().findChild<ThemeFontPicker *>();
    ASSERT_NE(picker, nullptr);
    // Both queues are filled before locateFont(), which takes the path from the file dialog and
    // then asks whether to include the font. Without the queued yes the question would be refused
    // and nothing embedded.
    dialogs.fontFiles = {font};
    dialogs.confirmations = {true};
    picker->locateFont();
    EXPECT_EQ(view().status(), QStringLiteral("Quill.ttf"));

    view().addToThemesCommand();
    const ThemeRecord *added = nullptr;
    for (const ThemeRecord &record : store.themes()) {
        if (record.id() == QStringLiteral("quill"))
            added = &record;
    }
    // The messages shown by the editor are printed on failure, since a refused addition would
    // report its reason there.
    ASSERT_NE(added, nullptr) << dialogs.errors.join(u'|').toStdString();
    ASSERT_TRUE(added->fontAsset.has_value());
    // The name comes from inside the font file. The file itself is called Quill.ttf.
    EXPECT_EQ(added->fontAsset->postScriptName, QStringLiteral("Quill-Regular"));
    EXPECT_EQ(added->definition.typography.font.kind, ThemeFontSourceKind::embedded);
}

TEST_F(InspectorEditorWindow, TheWaveformObjectShowsTheWaveformSection)
{
    // Selecting an object in the tree changes what the inspector's body holds, so the section is
    // searched for only afterwards.
    view().selectTreeObject(ThemeEditorObject::waveform);
    auto *section = view().inspectorBody().findChild<ThemeWaveformSection *>();
    ASSERT_NE(section, nullptr);
    section->widthField().lineEdit().setFocus();
    section->widthField().lineEdit().selectAll();
    QTest::keyClicks(&section->widthField().lineEdit(), QStringLiteral("4.5"));
    QTest::keyClick(&section->widthField().lineEdit(), Qt::Key_Return);
    EXPECT_EQ(draft().definition().waveform.barWidth, 4.5);

    view().selectTreeObject(ThemeEditorObject::capsuleText);
    // findChild also finds hidden widgets, so null means that the section has left the body and is
    // not merely out of sight.
    EXPECT_EQ(view().inspectorBody().findChild<ThemeWaveformSection *>(), nullptr);
}

// ---- Font picker

using testing::FontNames;

// A font configuration of its own in a temporary folder: two system faces (a TTF and an OTF),
// a face and its namesake in both folders, and in the user's folder a TTF, a variable font and a
// collection. The user's folder is $XDG_DATA_HOME/fonts.
class FontPickerTest : public InspectorWindow {
protected:
    // The order matters: the font files and fonts.conf are written first, then the environment
    // points to them while the list loads, and only then is the picker built on the loaded list.
    FontPickerTest()
    {
        const QString system = folder(QStringLiteral("system"));
        const QString user = folder(QStringLiteral("data/fonts"));
        write(system + QStringLiteral("/alpha.ttf"),
              testing::trueTypeFont(QStringLiteral("TvAlpha-Regular"), false,
                                    {QStringLiteral("Tv Alpha"), QStringLiteral("Regular"), QStringLiteral("Tv Alpha Regular")}));
        // The full name is left empty, so the displayed "Tv Beta Bold" has to be put together from
        // the family and the style.
        write(system + QStringLiteral("/beta.otf"),
              testing::trueTypeFont(QStringLiteral("TvBeta-Bold"), false, {QStringLiteral("Tv Beta"), QStringLiteral("Bold"), {}}));
        write(system + QStringLiteral("/shared.ttf"),
              testing::trueTypeFont(QStringLiteral("TvShared"), false, {QStringLiteral("Tv Shared"), {}, QStringLiteral("Tv Shared")}));
        // Has the same PostScript name as shared.ttf in the system folder. The list must show the
        // face once.
        write(user + QStringLiteral("/shared-copy.ttf"),
              testing::trueTypeFont(QStringLiteral("TvShared"), false, {QStringLiteral("Tv Shared"), {}, QStringLiteral("Tv Shared")}));
        write(user + QStringLiteral("/gamma.ttf"),
              testing::trueTypeFont(QStringLiteral("TvGamma-Regular"), false,
                                    {QStringLiteral("Tv Gamma"), QStringLiteral("Regular"), QStringLiteral("Tv Gamma Regular")}));
        // The second argument makes this a variable font, a kind the picker lists but refuses to
        // embed.
        write(user + QStringLiteral("/wavy.ttf"),
              testing::trueTypeFont(QStringLiteral("TvWavy"), true, {QStringLiteral("Tv Wavy"), {}, QStringLiteral("Tv Wavy")}));
        // Two faces in one file. Each gets a row of its own, though the file cannot be embedded
        // for either.
        write(user + QStringLiteral("/pair.ttc"),
              testing::fontCollection({testing::trueTypeFont(QStringLiteral("TvPairOne"), false,
                                                             {QStringLiteral("Tv Pair"), QStringLiteral("One"), QStringLiteral("Tv Pair One")}),
                                       testing::trueTypeFont(QStringLiteral("TvPairTwo"), false,
                                                             {QStringLiteral("Tv Pair"), QStringLiteral("Two"), QStringLiteral("Tv Pair Two")})}));
        // Limits fontconfig to the two folders and gives it a cache of its own, so the fonts
        // installed on the machine neither appear in the expected lists nor have their cache
        // touched.
        write(root.filePath(QStringLiteral("fonts.conf")),
              QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>"
                             "<dir>%1</dir><dir>%2</dir><cachedir>%3</cachedir></fontconfig>\n")
                  .arg(system, user, folder(QStringLiteral("cache")))
                  .toUtf8());
        // Both variables must be set before loadNow(): the first selects the fonts to list, the
        // second tells which folder is the user's own.
        qputenv("FONTCONFIG_FILE", root.filePath(QStringLiteral("fonts.conf")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toLocal8Bit());
        fonts.loadNow();
        // Put back as soon as the list is loaded, since the environment belongs to the whole
        // process and other tests run in it.
        qputenv("FONTCONFIG_FILE", earlierConfig);
        qputenv("XDG_DATA_HOME", earlierDataHome);
        picker = place(new ThemeFontPicker({.draft = *draft, .fonts = fonts, .dialogs = dialogs,
                                            .reportStatus = [this](const QString &text) { statuses.append(text); }}));
    }

    QString folder(const QString &name)
    {
        const QString path = root.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    // A failed open is reported, but the assertion leaves only this function and not its caller.
    // The file is closed on return, so its contents are on disk for whatever reads it next.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Searches the whole list, not the filtered one, by PostScript name. The result is a copy, or
    // empty if no such font is listed.
    std::optional<ThemeInstalledFontChoice> listed(const QString &postScriptName) const
    {
        for (const ThemeInstalledFontChoice &choice : fonts.choices()) {
            if (choice.postScriptName == postScriptName)
                return choice;
        }
        return std::nullopt;
    }
    // Keeps the picker's order, so a comparison checks the sorting as well as the filter.
    QStringList filteredNames() const
    {
        QStringList names;
        for (const ThemeInstalledFontChoice &choice : picker->filteredChoices())
            names.append(choice.postScriptName);
        return names;
    }
    const ThemeFontReference &fontReference() const { return draft->definition().typography.font; }

    // Member initialisers run before the constructor's body, so these two hold the values from
    // before the body changes them.
    QByteArray earlierConfig = qgetenv("FONTCONFIG_FILE");
    QByteArray earlierDataHome = qgetenv("XDG_DATA_HOME");
    QTemporaryDir root;
    // This member is built before the constructor's body sets the environment, so it is given a
    // way to create the catalogue and not a finished one.
    ThemeInstalledFontList fonts{[] { return InstalledFontCatalog::create(); }, QStringLiteral("Tv Alpha")};
    ScriptedDialogs dialogs;
    QStringList statuses;
    ThemeFontPicker *picker = nullptr;
};

TEST_F(FontPickerTest, ListsEachInstalledFontOnceByDisplayNameWithItsFolderAsTag)
{
    QStringList names;
    for (const ThemeInstalledFontChoice &choice : fonts.choices())
        names.append(choice.displayName);
    // Eight faces lie in the folders, but TvShared is in both and is listed once, which leaves
    // seven, sorted by displayed name.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Tv Alpha Regular"), QStringLiteral("Tv Beta Bold"),
                                  QStringLiteral("Tv Gamma Regular"), QStringLiteral("Tv Pair One"),
                                  QStringLiteral("Tv Pair Two"), QStringLiteral("Tv Shared"), QStringLiteral("Tv Wavy")}));
    ASSERT_TRUE(listed(QStringLiteral("TvAlpha-Regular")));
    EXPECT_TRUE(listed(QStringLiteral("TvAlpha-Regular"))->isSystem);
    EXPECT_TRUE(listed(QStringLiteral("TvBeta-Bold"))->isSystem);
    // The folder decides: gamma is an ordinary font file like alpha, but lies under the user's
    // data folder.
    EXPECT_FALSE(listed(QStringLiteral("TvGamma-Regular"))->isSystem);
    EXPECT_TRUE(listed(QStringLiteral("TvGamma-Regular"))->filePath->endsWith(QStringLiteral("/data/fonts/gamma.ttf")));

    const ThemeFontChoiceModel *model = nullptr;
    // The model is a child object of the picker and is picked out by its type, so its roles can be
    // read without opening the list.
    for (QObject *child : picker->children()) {
        if (auto *found = qobject_cast<ThemeFontChoiceModel *>(child))
            model = found;
    }
    ASSERT_NE(model, nullptr);
    const auto tagOf = [&](const QString &postScriptName) {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->data(model->index(row), ThemeFontChoiceModel::PostScriptNameRole) == postScriptName)
                return model->data(model->index(row), ThemeFontChoiceModel::TagRole).toString();
        }
        return QString();
    };
    EXPECT_EQ(tagOf(QStringLiteral("TvBeta-Bold")), QStringLiteral("theme.editor.system_font"));
    EXPECT_EQ(tagOf(QStringLiteral("TvGamma-Regular")), QStringLiteral("theme.editor.custom_font"));
}

TEST_F(FontPickerTest, TheSearchFindsEitherNameIgnoringCase)
{
    // "ALPHA reg" has a space and fits only the displayed name "Tv Alpha Regular", while
    // "gamma-REG" has a hyphen and fits only the PostScript name "TvGamma-Regular". An empty query
    // types nothing and lists all seven.
    const std::pair<const char *, QStringList> cases[] = {
        {"", {"TvAlpha-Regular", "TvBeta-Bold", "TvGamma-Regular", "TvPairOne", "TvPairTwo", "TvShared", "TvWavy"}},
        {"ALPHA reg", {"TvAlpha-Regular"}},
        {"gamma-REG", {"TvGamma-Regular"}},
        {"pair", {"TvPairOne", "TvPairTwo"}},
        {"nothing like it", {}},
    };
    for (const auto &[query, expected] : cases) {
        SCOPED_TRACE(query);
        picker->open();
        QTest::keyClicks(&picker->searchField(), QString::fromLatin1(query));
        EXPECT_EQ(filteredNames(), expected);
        // The rows on view must agree with the picker's own filtered list.
        EXPECT_EQ(picker->list().model()->rowCount(), expected.size());
        // The query outlives the pop-up, so without clearing it the next case's letters would be
        // added to this one's.
        picker->searchField().clear();
        picker->close();
    }
    // The query stays while the picker lives, across closing and opening.
    picker->setQuery(QStringLiteral("wavy"));
    picker->close();
    picker->open();
    EXPECT_EQ(picker->searchField().text(), QStringLiteral("wavy"));
}

TEST_F(FontPickerTest, ASystemFontIsOneUndoStepThatAlsoDropsTheEmbeddedFont)
{
    const ThemeFontAsset embedded{testing::trueTypeFont(QStringLiteral("Embedded-One")), ThemeFontFormat::ttf,
                                  QStringLiteral("Embedded-One"), {}};
    // The font's bytes and the reference to them are separate parts of the draft, set by two
    // calls. Choosing a system font has to change both.
    draft->setFontAsset(embedded);
    edit([](ThemeDefinition &d) {
        d.typography.font = {.kind = ThemeFontSourceKind::embedded, .postScriptName = QStringLiteral("Embedded-One"),
                             .format = ThemeFontFormat::ttf};
    });
    draft->endCoalescing();
    // Counted after coalescing has ended, so the choice below must add exactly one step.
    const int steps = stack.count();
    picker->open();
    ASSERT_TRUE(picker->popup().isVisible());

    picker->choose(*listed(QStringLiteral("TvBeta-Bold")));
    EXPECT_EQ(fontReference(), (ThemeFontReference{.kind = ThemeFontSourceKind::system,
                                                   .postScriptName = QStringLiteral("TvBeta-Bold"), .format = std::nullopt}));
    EXPECT_FALSE(draft->fontAsset().has_value());
    EXPECT_FALSE(picker->isPresented());
    EXPECT_FALSE(picker->popup().isVisible());
    EXPECT_EQ(stack.count(), steps + 1);
    EXPECT_EQ(picker->currentFontLabel(), QStringLiteral("Tv Beta Bold"));

    // A single undo brings back the reference and the font's bytes together. If they were separate
    // steps, the theme would for a moment name an embedded font it does not carry.
    stack.undo();
    EXPECT_EQ(fontReference().postScriptName, QStringLiteral("Embedded-One"));
    EXPECT_EQ(draft->fontAsset(), embedded);
}

TEST_F(FontPickerTest, AUsersFontIsEmbeddedOnlyAfterTheQuestion)
{
    const ThemeDefinition before = draft->definition();
    picker->open();
    // The first choice is refused and the second accepted, in that order.
    dialogs.confirmations = {false, true};
    picker->choose(*listed(QStringLiteral("TvGamma-Regular")));
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions.first(), QStringLiteral("theme.editor.include_font_title|theme.editor.include_font_message|"
                                                         "theme.editor.include_font_action|common.cancel"));
    // Cancelled: nothing changes and the list stays open.
    EXPECT_EQ(draft->definition(), before);
    EXPECT_FALSE(draft->fontAsset().has_value());
    EXPECT_TRUE(picker->isPresented());

    // Nothing was added by the refused choice, and the accepted one must make a single step of the
    // reference and the font's bytes.
    const int steps = stack.count();
    picker->choose(*listed(QStringLiteral("TvGamma-Regular")));
    EXPECT_EQ(fontReference(), (ThemeFontReference{.kind = ThemeFontSourceKind::embedded,
                                                   .postScriptName = QStringLiteral("TvGamma-Regular"),
                                                   .format = ThemeFontFormat::ttf}));
    ASSERT_TRUE(draft->fontAsset().has_value());
    EXPECT_EQ(draft->fontAsset()->postScriptName, QStringLiteral("TvGamma-Regular"));
    EXPECT_EQ(statuses, QStringList{QStringLiteral("gamma.ttf")});
    EXPECT_EQ(stack.count(), steps + 1);
    EXPECT_FALSE(picker->isPresented());
    // The check mark sits on the embedded font's own name, on that row alone.
    const QAbstractItemModel &rows = *picker->list().model();
    // Reads the mark from every row, so a second row marked by mistake would show up as well.
    QStringList checked;
    for (int row = 0; row < rows.rowCount(); ++row) {
        if (rows.index(row, 0).data(ThemeFontChoiceModel::IsCurrentRole).toBool())
            checked.append(rows.index(row, 0).data(ThemeFontChoiceModel::PostScriptNameRole).toString());
    }
    EXPECT_EQ(checked, QStringList{QStringLiteral("TvGamma-Regular")});
    stack.undo();
    EXPECT_EQ(draft->definition(), before);
    EXPECT_FALSE(draft->fontAsset().has_value());
}

TEST_F(FontPickerTest, AClickOnARowChoosesItsFont)
{
    picker->open();
    picker->setQuery(QStringLiteral("beta"));
    ASSERT_EQ(picker->list().model()->rowCount(), 1);
    const QRect row = picker->list().visualRect(picker->list().model()->index(0, 0));
    // An item view draws its rows in its viewport, and visualRect() is given in the viewport's
    // coordinates, so the click has to go there.
    QTest::mouseClick(picker->list().viewport(), Qt::LeftButton, {}, row.center());
    // Runs whatever the click left in the event queue before the draft is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(fontReference().postScriptName, QStringLiteral("TvBeta-Bold"));

    // From the search field: the arrows move through the rows and Return chooses.
    picker->open();
    // "tv a" leaves only Tv Alpha Regular. The arrow key goes to the search field, which keeps the
    // focus, and has to move the list's current row for Return to choose it.
    picker->setQuery(QStringLiteral("tv a"));
    picker->searchField().setFocus();
    QTest::keyClick(&picker->searchField(), Qt::Key_Down);
    QTest::keyClick(&picker->searchField(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(fontReference().postScriptName, QStringLiteral("TvAlpha-Regular"));
}

TEST_F(FontPickerTest, FilesThatCannotBeEmbeddedAreRefusedWithTheirSentence)
{
    const QString big = root.filePath(QStringLiteral("big.ttf"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sparse: the size says 25 MiB, and the file is never read.
        ASSERT_TRUE(file.resize(25 * 1024 * 1024));
    }
    const QString pipe = root.filePath(QStringLiteral("pipe.ttf"));
    // Opening a named pipe for reading would block while nothing writes to it, so the picker has
    // to check the kind of file before it opens it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString zero = root.filePath(QStringLiteral("zero.otf"));
    // The link has a font's ending but leads to a device that never stops giving bytes. The check
    // must follow the link and look at what it points to.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const ThemeDefinition before = draft->definition();
    picker->open();

    // Adds the first of the four messages. The three located files then give one each, in the
    // order of the queue.
    picker->choose(*listed(QStringLiteral("TvWavy")));
    dialogs.fontFiles = {big, pipe, zero};
    picker->locateFont();
    picker->locateFont();
    picker->locateFont();
    ASSERT_EQ(statuses.size(), 4);
    EXPECT_EQ(statuses.at(0), QStringLiteral("Variable fonts are not supported."));
    EXPECT_EQ(statuses.at(1), QStringLiteral("Theme font is too large."));
    EXPECT_TRUE(statuses.at(2).contains(QStringLiteral("is not a regular file"))) << statuses.at(2).toStdString();
    EXPECT_TRUE(statuses.at(3).contains(QStringLiteral("is not a regular file"))) << statuses.at(3).toStdString();
    // The refusal comes before the question: the user is not asked to include a font that cannot
    // be embedded.
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(draft->definition(), before);
    EXPECT_FALSE(draft->fontAsset().has_value());
    EXPECT_TRUE(picker->isPresented());
}

TEST_F(FontPickerTest, ACollectionAsksForItsFileAndALocatedFileIsIncluded)
{
    // The ending is in capitals on purpose: it must be recognised regardless of case.
    const QString located = root.filePath(QStringLiteral("Located.TTF"));
    write(located, testing::trueTypeFont(QStringLiteral("LocatedFace")));
    dialogs.fontFiles = {located};
    dialogs.confirmations = {true};
    picker->open();
    // A face inside a collection cannot be embedded from its file, so the picker reports that it
    // needs a file and opens the file dialog by itself. The queued path and the yes then carry the
    // choice through.
    picker->choose(*listed(QStringLiteral("TvPairTwo")));
    EXPECT_EQ(statuses.first(), QStringLiteral("theme.editor.font_needs_file"));
    EXPECT_EQ(dialogs.fontFileChoices, 1);
    // The located file decides the font: the theme gets LocatedFace, not the TvPairTwo that was
    // clicked.
    EXPECT_EQ(fontReference().postScriptName, QStringLiteral("LocatedFace"));
    EXPECT_EQ(statuses.last(), QStringLiteral("Located.TTF"));
    // Not installed: the button shows the raw name.
    EXPECT_EQ(picker->currentFontLabel(), QStringLiteral("LocatedFace"));

    // A located file of another kind, or a cancelled dialog, changes nothing.
    const QString other = root.filePath(QStringLiteral("notes.txt"));
    write(other, "not a font");
    // The first call finds a text file and the second a cancelled dialog. No confirmation is left
    // in the queue either.
    dialogs.fontFiles = {other, std::nullopt};
    // A snapshot of the draft is compared, so a change to the embedded font would show as well as
    // one to the definition.
    const ThemeEditorSnapshot snapshot = draft->snapshot();
    picker->locateFont();
    picker->locateFont();
    EXPECT_EQ(draft->snapshot(), snapshot);
}

TEST_F(FontPickerTest, TheButtonNamesTheSystemFontTheListedFontOrTheRawName)
{
    // The first two names are in the list and show their displayed names. The third is not among
    // the fonts of this test's folders, so its PostScript name appears as it stands.
    const std::pair<ThemeFontReference, QString> cases[] = {
        {{ThemeFontSourceKind::system, QStringLiteral("TvAlpha-Regular"), std::nullopt}, QStringLiteral("Tv Alpha Regular")},
        {{ThemeFontSourceKind::system, QStringLiteral("TvGamma-Regular"), std::nullopt}, QStringLiteral("Tv Gamma Regular")},
        {{ThemeFontSourceKind::system, QStringLiteral("SFProText-Regular"), std::nullopt}, QStringLiteral("SFProText-Regular")},
    };
    for (const auto &[reference, label] : cases) {
        edit([&](ThemeDefinition &d) { d.typography.font = reference; });
        EXPECT_EQ(picker->currentFontLabel(), label);
        // Only the start is compared, so the button may show more after the font's name.
        EXPECT_TRUE(picker->button().text().startsWith(label));
    }
}

} // namespace
} // namespace talvenor
