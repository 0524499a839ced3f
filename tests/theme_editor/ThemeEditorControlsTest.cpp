/*
 * Drives the theme editor's controls with simulated mouse, keyboard, hover and accessibility
 * events, then checks what reaches the bound value, the undo stack and the painted pixels.
 * ControlsWindow supplies the window and the bindings, which read the draft and write it back
 * through edit. A typical test places its controls, calls showAndActivate, and then uses focus and
 * leave to open and close a visit to a field. The order matters, since keyboard focus needs an
 * active window. The test clock is moved by hand, so a long pause between edits costs no time.
 * Controls that need neither draft nor undo are tested on local variables instead.
 */
#include "../providers/LocalizationFixture.h"
#include "ThemeEditorDocumentFixture.h"

#include "theme_editor/controls/EditorNumericField.h"
#include "theme_editor/controls/EditorSelect.h"
#include "theme_editor/controls/EditorTextField.h"
#include "theme_editor/controls/HalfPointNumericControl.h"
#include "theme_editor/controls/ScrubbablePercentageField.h"
#include "theme_editor/controls/ThemeEditorFieldBox.h"
#include "theme_editor/controls/ThemeEditorCompareControl.h"
#include "theme_editor/controls/ThemeEditorToggles.h"
#include "theme_editor/controls/ThemeInspectorBlocks.h"
#include "theme_editor/controls/ThemeRolePickerControl.h"
#include "platform/MotionPreferences.h"
#include "support/PointerHover.h"
#include "support/SwitchedMotionPreferences.h"
#include "ui/AppFocusRegistry.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <QToolTip>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace talvenor {
namespace {

using namespace std::chrono_literals;
using testing::DraftFixture;

// Not equal to itself, so it serves only as an input here; the tests compare the finite result
// that comes out.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A shown, active window holding the controls under test, and a second window to take the
// activation away.
class ControlsWindow : public DraftFixture {
public:
    // The layout has to be set first, because this constructor and place both add widgets through
    // window.layout().
    ControlsWindow()
    {
        window.setLayout(new QVBoxLayout);
        // Takes the focus when a field is left.
        other = new QLineEdit(&window);
        window.layout()->addWidget(other);
    }

    // Adding to the layout makes the window the parent and so the owner of the control. The same
    // pointer comes back with its concrete type, so a test can create, place and keep a control in
    // one expression. A test may still delete the control itself, since a QObject leaves its
    // parent when destroyed.
    template<typename Control>
    Control *place(Control *control)
    {
        window.layout()->addWidget(control);
        return control;
    }

    // Call this after placing the controls and before using focus. The assertion returns from this
    // helper only, which is why the helper has to be void.
    void showAndActivate()
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Pending events are processed before returning, so work queued by the focus change has run
    // when the test looks at the result.
    void focus(QWidget &widget)
    {
        widget.setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
    }

    void leave() { focus(*other); }

    // The getter reads the draft anew at each call and keeps no copy, so a field that asks again
    // after an undo gets the restored value. The setter goes through edit, as the other draft
    // bindings here do, so that the change can be counted on the undo stack.
    ThemeEditorBinding<QString> nameBinding()
    {
        return {.get = [this] { return draft->definition().name; },
                .set = [this](QString name) { edit([&](ThemeDefinition &d) { d.name = name; }); }};
    }
    ThemeEditorBinding<QString> authorBinding()
    {
        return {.get = [this] { return draft->definition().author; },
                .set = [this](QString author) { edit([&](ThemeDefinition &d) { d.author = author; }); }};
    }
    ThemeEditorBinding<double> radiusBinding()
    {
        return {.get = [this] { return draft->definition().capsule.cornerRadius; },
                .set = [this](double radius) { edit([&](ThemeDefinition &d) { d.capsule.cornerRadius = radius; }); }};
    }
    // Opacity is a fraction from 0 to 1, while the percentage field shows whole percents: a
    // displayed 52 is 0.52 here.
    ThemeEditorBinding<double> opacityBinding()
    {
        return {.get = [this] { return draft->definition().capsule.background.color.opacity; },
                .set = [this](double opacity) {
                    edit([&](ThemeDefinition &d) { d.capsule.background.color.opacity = opacity; });
                }};
    }

    // Outlive the window and the anchors of the fields in it. The looks are read at once unless a
    // test lets the chrome move.
    AppFocusRegistry focusRegistry;
    testing::SwitchedMotionPreferences motion{true};
    // Built from the two members above, so it must stay declared after them. Tests switch motion
    // later and expect controls already made with this context to follow.
    const ThemeEditorFieldContext fields{focusRegistry, motion};
    QWidget window;
    // Owned by the window through its parent.
    QLineEdit *other;
};

class ThemeEditorControlsTest : public ::testing::Test, public ControlsWindow {};

// Field chrome.

QColor over(QColor top, QColor bottom)
{
    // Blends each channel as top * alpha + bottom * (1 - alpha), taking the bottom as opaque.
    // Black at 0.025 over the grey 240 gives 240 * 0.975 = 234, the background expected of a
    // disabled field.
    const double alpha = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * alpha + bottom.redF() * (1 - alpha)),
                            float(top.greenF() * alpha + bottom.greenF() * (1 - alpha)),
                            float(top.blueF() * alpha + bottom.blueF() * (1 - alpha)));
}

QColor alpha(QColor color, double value)
{
    color.setAlphaF(float(value));
    return color;
}

// The probe colours are far apart, so one sampled pixel tells which palette role was painted
// there.
const QColor kWindow(0xF0, 0xF0, 0xF0);
const QColor kBase(Qt::white);
const QColor kInk(Qt::black);
const QColor kAccent(Qt::red);
const QColor kSeparator(Qt::blue);

// The active, inactive and disabled groups get the same colours. A difference seen between the
// states then comes from how the control paints itself and not from the palette switching groups.
QPalette probePalette()
{
    QPalette palette;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, kWindow);
        palette.setColor(group, QPalette::Base, kBase);
        palette.setColor(group, QPalette::WindowText, kInk);
        palette.setColor(group, QPalette::Highlight, kAccent);
        palette.setColor(group, QPalette::Mid, kSeparator);
    }
    return palette;
}

// The three border looks: the accent at full strength, the ink at 0.42 for hover, and the
// separator at 0.82 otherwise.
enum class Border { separator, hover, accent };

// One combination of states with the border it must produce. The background is not listed because
// it depends on isEnabled alone.
struct ChromeCase {
    const char *name;
    bool isEnabled;
    bool isHovered;
    bool isFocused;
    bool isWindowActive;
    Border border;
};

// Each case runs with a window and draft of its own, so no focus or hover carries over from the
// case before.
class ThemeEditorFieldChromeTest : public ::testing::TestWithParam<ChromeCase>, public ControlsWindow {};

TEST_P(ThemeEditorFieldChromeTest, BackgroundAndBorderFollowTheState)
{
    const ChromeCase &state = GetParam();
    window.setPalette(probePalette());
    auto *field = place(new EditorTextField(nameBinding(), QStringLiteral("Name"), draft.get(), fields));
    // Without this the theme's name would be drawn in the line and could reach the sampled pixels.
    field->lineEdit().clear();
    showAndActivate();
    if (state.isFocused)
        focus(field->lineEdit());
    // The enter event is sent straight to the field, so the result does not depend on where the
    // real pointer is.
    if (state.isHovered) {
        QEnterEvent enter(QPointF(3, 14), QPointF(3, 14), QPointF(3, 14));
        QApplication::sendEvent(field, &enter);
    }
    // Disabling comes after the hover, so the hovered disabled cases check that a field loses a
    // hover look it already had.
    field->setEnabled(state.isEnabled);
    // Declared outside the branch so that it stays open, and keeps the activation, until the
    // pixels have been read.
    QWidget elsewhere;
    if (!state.isWindowActive) {
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    }

    // Samples are taken at half height, away from the corners: column 0 lies on the border and
    // column 3 inside the field.
    const QImage image = field->grab().toImage();
    const int middle = image.height() / 2;
    const QColor background = state.isEnabled ? kBase : over(alpha(kInk, 0.025), kWindow);
    const QColor border = state.border == Border::accent ? kAccent
        : state.border == Border::hover                  ? over(alpha(kInk, 0.42), background)
                                                         : over(alpha(kSeparator, 0.82), background);
    // Allows 3 per channel for rounding in the blends. The hover border over white is 255 * 0.58,
    // about 148, so 145 to 151 pass.
    const auto near = [](QColor seen, QColor expected) {
        return std::abs(seen.red() - expected.red()) <= 3 && std::abs(seen.green() - expected.green()) <= 3
            && std::abs(seen.blue() - expected.blue()) <= 3;
    };
    EXPECT_TRUE(near(image.pixelColor(3, middle), background)) << image.pixelColor(3, middle).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(0, middle), border)) << image.pixelColor(0, middle).name().toStdString();
    // The 1.5 pt focus border reaches into the second column; the 1 pt ones do not.
    const QColor second = image.pixelColor(1, middle);
    // Compares two truth values: the second column must show plain background exactly when the
    // border is not the accent one. Half covered by red, a white pixel drops to about 128 in green
    // and blue, far outside the tolerance.
    EXPECT_EQ(near(second, background), state.border != Border::accent) << second.name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    States, ThemeEditorFieldChromeTest,
    ::testing::Values(ChromeCase{"rest", true, false, false, true, Border::separator},
                      ChromeCase{"hovered", true, true, false, true, Border::hover},
                      ChromeCase{"focused", true, false, true, true, Border::accent},
                      ChromeCase{"focusedAndHovered", true, true, true, true, Border::accent},
                      ChromeCase{"focusedInAnInactiveWindow", true, false, true, false, Border::separator},
                      ChromeCase{"focusedAndHoveredInAnInactiveWindow", true, true, true, false, Border::hover},
                      ChromeCase{"restInAnInactiveWindow", true, false, false, false, Border::separator},
                      ChromeCase{"disabled", false, false, false, true, Border::separator},
                      ChromeCase{"disabledNeverHovers", false, true, false, true, Border::separator},
                      ChromeCase{"disabledInAnInactiveWindow", false, true, false, false, Border::separator}),
    [](const auto &info) { return std::string(info.param.name); });

// Hover and focus ease the chrome over 0.12 s in every control that wears it, and switch it at
// once with reduce motion on.
struct ChromeMotionCase {
    const char *name;
    // Builds the control; `focus` moves the focus into it.
    std::function<QWidget *(ControlsWindow &)> make;
    // When false, the test stops after the hover half, as it does for the button.
    bool takesFocus;
};

class ThemeEditorChromeMotionTest : public ::testing::TestWithParam<ChromeMotionCase>, public ControlsWindow {
protected:
    // Grabbing paints the control afresh, so a call during the animation returns the colour of
    // that moment.
    QColor borderPixel(QWidget &control)
    {
        const QImage image = control.grab().toImage();
        return image.pixelColor(0, image.height() / 2);
    }
};

TEST_P(ThemeEditorChromeMotionTest, HoverAndFocusEaseUnlessMotionIsReduced)
{
    window.setPalette(probePalette());
    QWidget *control = GetParam().make(*this);
    showAndActivate();
    // Found by object name among the control's children. It has to exist even with motion reduced,
    // because the same control must be able to ease once the setting changes.
    auto *ease = control->findChild<QVariantAnimation *>(QStringLiteral("field-chrome-ease"));
    ASSERT_NE(ease, nullptr);
    EXPECT_EQ(ease->duration(), 120);
    EXPECT_EQ(ease->easingCurve().type(), QEasingCurve::OutCubic);
    // The baseline for later comparisons, taken before any hover or focus.
    const QColor rest = borderPixel(*control);

    // The lambda hides the helper of the same name, hence the full qualification in the call.
    const auto hover = [&](bool entering) { talvenor::testing::hover(control, entering, QPointF(3, 14)); };

    // Reduced: the hover look is there at once, and going back too.
    hover(true);
    EXPECT_NE(ease->state(), QAbstractAnimation::Running);
    const QColor hovered = borderPixel(*control);
    EXPECT_NE(hovered, rest);
    hover(false);
    EXPECT_EQ(borderPixel(*control), rest);

    // The user allows motion again while the editor is open: the next hover eases.
    motion.setReduceMotion(false);
    hover(true);
    EXPECT_EQ(ease->state(), QAbstractAnimation::Running);
    // Read straight after the start, when the border must still be short of its final colour.
    EXPECT_NE(borderPixel(*control), hovered) << "the hover look arrived without easing";
    // The wait ends as soon as the animation stops, so the generous limit costs time only when
    // something fails.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ease->state() != QAbstractAnimation::Running; }, 10000));
    EXPECT_EQ(borderPixel(*control), hovered);
    hover(false);
    // Leaving eases as well. It has to finish first, or the Running state checked after focusing
    // could belong to this animation.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ease->state() != QAbstractAnimation::Running; }, 10000));

    if (GetParam().takesFocus) {
        focus(*control);
        EXPECT_EQ(ease->state(), QAbstractAnimation::Running) << "the focus border arrived without easing";
        ASSERT_TRUE(QTest::qWaitFor([&] { return ease->state() != QAbstractAnimation::Running; }, 10000));
        // Once the easing is over the border is the pure accent colour, so an exact comparison
        // works here.
        EXPECT_EQ(borderPixel(*control), kAccent);
        // Switched before the focus leaves, so that losing the focus must bring back the rest look
        // at once, without an animation.
        motion.setReduceMotion(true);
        leave();
        EXPECT_NE(ease->state(), QAbstractAnimation::Running);
        EXPECT_EQ(borderPixel(*control), rest);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ThemeEditorChromeMotionTest,
    ::testing::Values(
        ChromeMotionCase{"textField",
                         [](ControlsWindow &w) -> QWidget * {
                             return w.place(new EditorTextField(w.nameBinding(), QStringLiteral("Name"), w.draft.get(), w.fields));
                         },
                         true},
        ChromeMotionCase{"select",
                         [](ControlsWindow &w) -> QWidget * {
                             // The getter is constant and the setter drops its value, because only
                             // the chrome of this select is under test.
                             return w.place(new EditorSelect({.get = [] { return QVariant(1); }, .set = [](QVariant) {}},
                                                             {1, 2}, [](const QVariant &v) { return v.toString(); },
                                                             QStringLiteral("Weight"), 88, w.fields));
                         },
                         true},
        ChromeMotionCase{"button",
                         [](ControlsWindow &w) -> QWidget * {
                             // The button takes the motion preferences alone and not the whole
                             // field context.
                             return w.place(new ThemeEditorButton(QStringLiteral("Reset"), w.motion));
                         },
                         false}),
    [](const auto &info) { return std::string(info.param.name); });

// Text field.

TEST_F(ThemeEditorControlsTest, ATextFieldsVisitIsOneStepAndAVisitWithoutTypingNone)
{
    auto *name = place(new EditorTextField(nameBinding(), QStringLiteral("Name"), draft.get(), fields));
    auto *author = place(new EditorTextField(authorBinding(), QStringLiteral("Author"), draft.get(), fields));
    showAndActivate();
    const QString original = draft->definition().name;

    // A visit that types nothing must leave the undo stack empty.
    focus(name->lineEdit());
    leave();
    EXPECT_EQ(stack.count(), 0);

    focus(name->lineEdit());
    QTest::keyClicks(&name->lineEdit(), QStringLiteral("abc"));
    // Edits made 5 s apart outside a field become separate steps, as the next test shows. Within
    // one visit the same pause must not split "abc" from "d".
    clock.advance(5s);
    QTest::keyClicks(&name->lineEdit(), QStringLiteral("d"));
    EXPECT_EQ(draft->definition().name, original + QStringLiteral("abcd"));
    // The focus goes directly from one field to the other, so entering the second must close the
    // first one's step. With the author's text that makes two steps, and the earlier visit without
    // typing adds none.
    focus(author->lineEdit());
    QTest::keyClicks(&author->lineEdit(), QStringLiteral("xy"));
    leave();
    EXPECT_EQ(stack.count(), 2);

    // The first undo takes back the author, the second the whole "abcd" in the name.
    draft->undo();
    draft->undo();
    EXPECT_EQ(draft->definition().name, original);
    // The field shows what undo brought back.
    EXPECT_EQ(name->lineEdit().text(), original);
}

// A session is the span in which a field's edits merge into one undo step. Deleting a field must
// close that span only if it belongs to that field.
TEST_F(ThemeEditorControlsTest, AFieldRemovedWhileFocusedEndsOnlyItsOwnSession)
{
    auto *name = place(new EditorTextField(nameBinding(), QStringLiteral("Name"), draft.get(), fields));
    auto *author = place(new EditorTextField(authorBinding(), QStringLiteral("Author"), draft.get(), fields));
    showAndActivate();

    // Another field's session is current when this one goes: it stays.
    focus(name->lineEdit());
    focus(author->lineEdit());
    delete name;
    QTest::keyClicks(&author->lineEdit(), QStringLiteral("a"));
    // The two letters merge over this pause only if the author's session survived the deletion of
    // the name field, hence the count of 1.
    clock.advance(5s);
    QTest::keyClicks(&author->lineEdit(), QStringLiteral("b"));
    EXPECT_EQ(stack.count(), 1);

    // Its own session ends with it: the next edits, far apart, are steps of their own.
    delete author;
    // If the deleted field's session were still open, this edit and the one 5 s later would merge.
    // Instead they add two steps to the existing one, which makes 3.
    edit([](ThemeDefinition &d) { d.version = QStringLiteral("2"); });
    clock.advance(5s);
    edit([](ThemeDefinition &d) { d.version = QStringLiteral("3"); });
    EXPECT_EQ(stack.count(), 3);
}

// With a null draft there is no undo step to keep, and the typed text must still reach the
// binding.
TEST_F(ThemeEditorControlsTest, WithoutADraftATextFieldStillEditsItsBinding)
{
    QString value = QStringLiteral("x");
    auto *field = place(new EditorTextField({.get = [&] { return value; }, .set = [&](QString text) { value = text; }},
                                            QStringLiteral("Plain"), nullptr, fields));
    showAndActivate();
    focus(field->lineEdit());
    QTest::keyClicks(&field->lineEdit(), QStringLiteral("y"));
    leave();
    EXPECT_EQ(value, QStringLiteral("xy"));
}

// Numeric field.

struct NumberCase {
    const char *name;
    double lower;
    double upper;
    const char *typed;
    double expected;
};

// Each case starts from the value 12, types its text over it and commits with Return.
class EditorNumericFieldTypingTest : public ::testing::TestWithParam<NumberCase>, public ControlsWindow {};

TEST_P(EditorNumericFieldTypingTest, TypedNumbersSnapToTheStepAndStayInRange)
{
    const NumberCase &number = GetParam();
    double value = 12;
    auto *field = place(new EditorNumericField({.get = [&] { return value; }, .set = [&](double x) { value = x; }},
                                               {number.lower, number.upper}, 0.5, QStringLiteral("Size"), 80, nullptr,
                                               fields));
    showAndActivate();
    focus(field->lineEdit());
    // Selecting the old text makes the typed number replace it instead of being added to "12".
    field->lineEdit().selectAll();
    QTest::keyClicks(&field->lineEdit(), QString::fromLatin1(number.typed));
    QTest::keyClick(&field->lineEdit(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(value, number.expected);
    // The start value 12 lies below the narrow range 12.1 to 12.3, so the smaller of the two
    // serves as the floor.
    EXPECT_GE(value, std::min(number.lower, 12.0));
    EXPECT_LE(value, number.upper);
}

INSTANTIATE_TEST_SUITE_P(Entries, EditorNumericFieldTypingTest,
                         ::testing::Values(NumberCase{"snapsUp", 8, 24, "13.3", 13.5},
                                           NumberCase{"clampedToTheUpperBound", 8, 24, "30", 24},
                                           NumberCase{"lettersChangeNothing", 8, 24, "abc", 12},
                                           NumberCase{"halvesAwayFromZero", 8, 24, "12.25", 12.5},
                                           NumberCase{"negativeHalvesAwayFromZero", -24, 24, "-12.25", -12.5},
                                           NumberCase{"anOffGridBoundIsNeverPassed", 0, 18.25, "18.4", 18},
                                           NumberCase{"farAboveAnOffGridBound", 0, 18.25, "40", 18},
                                           NumberCase{"aRangeNarrowerThanAStepKeepsItsLowerBound", 12.1, 12.3, "12.2", 12.1}),
                         [](const auto &info) { return std::string(info.param.name); });

// A typed number beyond the range is not taken silently: the field writes the bound and says it.
TEST_F(ThemeEditorControlsTest, ATypedNumberBeyondTheRangeIsWrittenAsTheBoundTheFieldNames)
{
    // The expected messages are in English, so the language is fixed for the length of the test.
    testing::ScopedLanguage language{AppLanguage::en};
    double value = 200;
    auto *field = place(new EditorNumericField({.get = [&] { return value; }, .set = [&](double x) { value = x; }},
                                               {80, 240}, 0.5, QStringLiteral("Width"), 80, nullptr, fields));
    showAndActivate();
    struct Case {
        const char *typed;
        double written;
        // Empty means that no tooltip may appear.
        QString said;
    };
    for (const Case &c : {Case{"260", 240, QStringLiteral("At most 240 here")}, Case{"50", 80, QStringLiteral("At least 80 here")},
                          Case{"120", 120, QString()}}) {
        SCOPED_TRACE(c.typed);
        // A tooltip does not vanish at once when hidden. Without the wait, the case of 120, which
        // expects no message, could still see the one from 50.
        QToolTip::hideText();
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
        focus(field->lineEdit());
        field->lineEdit().selectAll();
        QTest::keyClicks(&field->lineEdit(), QString::fromLatin1(c.typed));
        QTest::keyClick(&field->lineEdit(), Qt::Key_Return);
        EXPECT_DOUBLE_EQ(value, c.written);
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), c.said);
    }
}

TEST_F(ThemeEditorControlsTest, ArrowKeysStepOncePerPressAndRepeatWithoutMovingTheCaret)
{
    // The stack is cleared after this setup edit, so the count at the end covers the key presses
    // alone.
    edit([](ThemeDefinition &d) { d.capsule.cornerRadius = 17; });
    stack.clear();
    auto *field = place(new EditorNumericField(radiusBinding(), {0, 18.25}, 0.5, QStringLiteral("Radius"), 80, draft.get(),
                                               fields));
    showAndActivate();
    focus(field->lineEdit());

    // The event is built by hand to control its auto-repeat flag, which tells a held key from a
    // new press.
    const auto press = [&](Qt::Key key, bool isRepeat) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), isRepeat);
        QApplication::sendEvent(&field->lineEdit(), &event);
    };
    // Each press moves one step of 0.5, repeated or not: 17 to 17.5, then to 18.
    press(Qt::Key_Up, false);
    press(Qt::Key_Up, true);
    EXPECT_DOUBLE_EQ(draft->definition().capsule.cornerRadius, 18);
    // The bound 18.25 lies off the grid: the next step stays below it.
    press(Qt::Key_Up, true);
    EXPECT_DOUBLE_EQ(draft->definition().capsule.cornerRadius, 18);

    // Left and Right change the number instead of moving the caret. The caret must stay at 1 even
    // though the text is rewritten as the value goes from 18 to 17.5.
    field->lineEdit().setCursorPosition(1);
    press(Qt::Key_Left, false);
    EXPECT_DOUBLE_EQ(draft->definition().capsule.cornerRadius, 17.5);
    EXPECT_EQ(field->lineEdit().cursorPosition(), 1);
    press(Qt::Key_Right, false);
    EXPECT_DOUBLE_EQ(draft->definition().capsule.cornerRadius, 18);

    leave();
    // The five presses belong to one visit, so a single undo goes back to 17.
    EXPECT_EQ(stack.count(), 1);
    draft->undo();
    EXPECT_DOUBLE_EQ(draft->definition().capsule.cornerRadius, 17);
}

TEST_F(ThemeEditorControlsTest, VisitingANumericFieldNeverRewritesAnOffGridValue)
{
    edit([](ThemeDefinition &d) { d.capsule.cornerRadius = 18.25; });
    // Marking the draft as saved makes isDirty report only what the visit does. Rounding the value
    // on leaving would turn 18.25 into 18 and mark the draft as changed.
    draft->markSaved();
    stack.clear();
    auto *field = place(new EditorNumericField(radiusBinding(), {0, 18.25}, 0.5, QStringLiteral("Radius"), 80, draft.get(),
                                               fields));
    showAndActivate();
    focus(field->lineEdit());
    leave();
    EXPECT_DOUBLE_EQ(draft->definition().capsule.cornerRadius, 18.25);
    EXPECT_FALSE(draft->isDirty());
}

TEST(HalfPointNumericControlTest, WritesHalfPointsInRangeAndTheLowerBoundForWhatIsNotFinite)
{
    const EditorNumericField::Range range{2, 10};
    EXPECT_EQ(HalfPointNumericControl::halfPointValue(kNaN, range), 2);
    EXPECT_EQ(HalfPointNumericControl::halfPointValue(std::numeric_limits<double>::infinity(), range), 2);
    EXPECT_EQ(HalfPointNumericControl::halfPointValue(3.3, range), 3.5);
    EXPECT_EQ(HalfPointNumericControl::halfPointValue(3.25, range), 3.5);
    EXPECT_EQ(HalfPointNumericControl::halfPointValue(40, range), 10);

    double value = 4;
    AppFocusRegistry focusRegistry;
    FixedMotionPreferences still(true);
    const ThemeEditorFieldContext fields{focusRegistry, still};
    // Declared after the registry, the preferences and the bound value, so it is destroyed before
    // them and takes the control with it.
    QWidget wide;
    auto *layout = new QHBoxLayout(&wide);
    auto *control = new HalfPointNumericControl(QStringLiteral("T"), {.get = [&] { return value; }, .set = [&](double x) { value = x; }},
                                                range, nullptr, fields);
    layout->addWidget(control);
    wide.resize(600, 40);
    wide.show();
    // Lets the layout do its work before the widths are read.
    QCoreApplication::processEvents();
    // It keeps its own size in a wide row.
    EXPECT_EQ(control->field().width(), HalfPointNumericControl::kFieldWidth);
    EXPECT_LT(control->width(), 100);
}

// Select.

TEST(EditorSelectTest, ChecksOnlyTheCurrentValueAndWritesEveryChoice)
{
    QVariant selection = QStringLiteral("medium");
    int writes = 0;
    AppFocusRegistry focusRegistry;
    FixedMotionPreferences still(true);
    const ThemeEditorFieldContext fields{focusRegistry, still};
    EditorSelect select({.get = [&] { return selection; },
                         .set = [&](QVariant value) {
                             selection = value;
                             ++writes;
                         }},
                        {QStringLiteral("regular"), QStringLiteral("medium"), QStringLiteral("bold")},
                        [](const QVariant &value) { return value.toString().toUpper(); }, QStringLiteral("Weight"), 120,
                        fields);

    // The caller owns the menu that makeMenu returns.
    std::unique_ptr<QMenu> menu(select.makeMenu());
    const QList<QAction *> items = menu->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[1]->text(), QStringLiteral("MEDIUM"));
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((QList<bool>{items[0]->isChecked(), items[1]->isChecked(), items[2]->isChecked()}),
              (QList<bool>{false, true, false}));

    // The selected item again writes again.
    items[1]->trigger();
    items[2]->trigger();
    // Both choices count, the one that was already selected and the new one.
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(selection, QVariant(QStringLiteral("bold")));

    // A value outside the list, set without going through the control. After refresh the title
    // shows it in formatted form, while no menu item is checked.
    selection = QStringLiteral("heavy");
    select.refresh();
    std::unique_ptr<QMenu> outside(select.makeMenu());
    for (QAction *item : outside->actions())
        EXPECT_FALSE(item->isChecked()) << item->text().toStdString();
    EXPECT_EQ(select.currentTitle(), QStringLiteral("HEAVY"));

    // A width of 10 leaves no room for a label, and the remaining width must stop at 0 instead of
    // going negative.
    EditorSelect narrow({.get = [&] { return selection; }, .set = [](QVariant) {}}, {}, [](const QVariant &) { return QString(); },
                        QStringLiteral("Narrow"), 10, fields);
    EXPECT_EQ(narrow.labelWidth(), 0);
}

// Toggles.

TEST_F(ThemeEditorControlsTest, TogglesFlipFromAnywhereInTheirFrameUnlessDisabled)
{
    auto *toggle = place(new ThemeEditorSwitch(QStringLiteral("Border")));
    auto *box = place(new ThemeEditorCheckbox(QStringLiteral("Overlay")));
    showAndActivate();
    EXPECT_EQ(toggle->size().height(), 28);
    // A corner of the 28 pt frame, outside the drawn pill.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_TRUE(toggle->isChecked());
    // The corner of the checkbox's frame opposite to the one clicked on the switch.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(26, 26));
    EXPECT_TRUE(box->isChecked());

    // Both are checked by now, so a click that still worked would show as unchecked.
    toggle->setEnabled(false);
    box->setEnabled(false);
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(14, 14));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(14, 14));
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(box->isChecked());
}

// Colour role picker.

TEST(ThemeRolePickerControlTest, ConfigurationTouchesOnlyWhatChanged)
{
    ThemeRolePickerControl picker;
    const QList<ThemeColorRole> roles{ThemeColorRole::primary, ThemeColorRole::accent, ThemeColorRole::white,
                                      ThemeColorRole::black};
    ThemeColorPalette palette;
    palette.primary = {.red = 0.2, .green = 0.4, .blue = 0.6};
    // Only accent has a title; a role without one is listed under its own name, such as "primary".
    const ThemeRolePickerControl::Titles titles{{ThemeColorRole::accent, QStringLiteral("Accent")}};

    picker.configure(roles, ThemeColorRole::accent, palette, titles, QStringLiteral("Background"));
    // The counters count passes and not entries: four roles are built once and drawn once.
    EXPECT_EQ(picker.itemBuildCount(), 1);
    EXPECT_EQ(picker.swatchRenderCount(), 1);
    EXPECT_EQ(picker.itemText(0), QStringLiteral("primary"));
    EXPECT_EQ(picker.itemText(1), QStringLiteral("Accent"));
    EXPECT_EQ(picker.currentIndex(), 1);

    // The same arguments again must neither rebuild the items nor redraw the swatches.
    picker.configure(roles, ThemeColorRole::accent, palette, titles, QStringLiteral("Background"));
    EXPECT_EQ(picker.itemBuildCount(), 1);
    EXPECT_EQ(picker.swatchRenderCount(), 1);

    // A change of the white or black palette entries is no change of their swatches.
    palette.primary.red = 0.9;
    // A new primary colour redraws the swatches but keeps the items, since roles and titles are
    // the same.
    picker.configure(roles, ThemeColorRole::accent, palette, titles, QStringLiteral("Background"));
    EXPECT_EQ(picker.itemBuildCount(), 1);
    EXPECT_EQ(picker.swatchRenderCount(), 2);
    EXPECT_EQ(picker.itemText(0), QStringLiteral("primary"));

    // Changing the selected role alone moves the index and the accessible description and leaves
    // both counters as they were.
    picker.configure(roles, ThemeColorRole::primary, palette, titles, QStringLiteral("Background"));
    EXPECT_EQ(picker.currentIndex(), 0);
    EXPECT_EQ(picker.accessibleDescription(), QStringLiteral("primary"));
    EXPECT_EQ(picker.swatchRenderCount(), 2);

    // The swatches as drawn: opaque, white and black whatever the palette holds.
    ThemeColorPalette other;
    other.primary = {.red = 1, .green = 0.5, .blue = 0};
    picker.configure(roles, ThemeColorRole::primary, other, titles, QStringLiteral("Background"));
    // Draws the icon at the size the picker uses and reads its centre, away from any edge.
    const auto swatchCentre = [&picker](int index) {
        return picker.itemIcon(index).pixmap(picker.iconSize()).toImage().pixelColor(picker.iconSize().width() / 2,
                                                                                     picker.iconSize().height() / 2);
    };
    EXPECT_EQ(swatchCentre(0).rgba(), QColor::fromRgbF(1, 0.5f, 0).rgba());
    EXPECT_EQ(swatchCentre(2).rgba(), QColor(Qt::white).rgba());
    EXPECT_EQ(swatchCentre(3).rgba(), QColor(Qt::black).rgba());

    QSignalSpy picked(&picker, &ThemeRolePickerControl::rolePicked);
    // Emits the signal that a user's choice would emit. Entry 0 is already current, so this also
    // shows that choosing it again is reported.
    picker.activated(0);
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.at(0).at(0).value<ThemeColorRole>(), ThemeColorRole::primary);
}

// Compare control.

TEST_F(ThemeEditorControlsTest, ComparingLastsWhileHeldWhereverTheReleaseLands)
{
    auto *compare = place(new ThemeEditorCompareControl);
    showAndActivate();
    QSignalSpy changes(compare, &ThemeEditorCompareControl::comparingChanged);

    QTest::mousePress(compare, Qt::LeftButton);
    EXPECT_TRUE(compare->isComparing());
    // The release goes to another widget, and comparing must end all the same. Press and release
    // give one signal each.
    QTest::mouseRelease(other, Qt::LeftButton);
    EXPECT_FALSE(compare->isComparing());
    EXPECT_EQ(changes.size(), 2);

    // The editor ending it first: a later release changes nothing.
    QTest::mousePress(compare, Qt::LeftButton);
    // The press before this is the third signal. Ending the comparison through setComparing adds
    // none, and neither does the release that follows, so the count stays at 3.
    compare->setComparing(false);
    EXPECT_FALSE(compare->isWaitingForRelease());
    QTest::mouseRelease(other, Qt::LeftButton);
    EXPECT_EQ(changes.size(), 3);

    // While disabled, a press must neither start comparing nor leave the control waiting for a
    // release.
    compare->setEnabled(false);
    QTest::mousePress(compare, Qt::LeftButton);
    EXPECT_FALSE(compare->isComparing());
    EXPECT_FALSE(compare->isWaitingForRelease());
}

TEST_F(ThemeEditorControlsTest, SpaceHoldsComparingAndEscapeEndsIt)
{
    auto *compare = place(new ThemeEditorCompareControl);
    showAndActivate();
    focus(*compare);
    const auto key = [&](QEvent::Type type, Qt::Key which, bool isRepeat) {
        QKeyEvent event(type, which, Qt::NoModifier, QString(), isRepeat);
        QApplication::sendEvent(compare, &event);
    };
    key(QEvent::KeyPress, Qt::Key_Space, false);
    // A held key can send releases and presses flagged as repeats. They must be ignored, or
    // comparing would flicker while Space is down; only the unflagged release ends it.
    key(QEvent::KeyRelease, Qt::Key_Space, true);
    key(QEvent::KeyPress, Qt::Key_Space, true);
    EXPECT_TRUE(compare->isComparing());
    key(QEvent::KeyRelease, Qt::Key_Space, false);
    EXPECT_FALSE(compare->isComparing());

    key(QEvent::KeyPress, Qt::Key_Space, false);
    // Escape ends comparing although no release of Space has arrived.
    key(QEvent::KeyPress, Qt::Key_Escape, false);
    EXPECT_FALSE(compare->isComparing());
}

TEST_F(ThemeEditorControlsTest, AssistivePressesToggleAndRemovalEndsComparing)
{
    auto *compare = place(new ThemeEditorCompareControl);
    showAndActivate();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(compare);
    ASSERT_TRUE(accessible && accessible->actionInterface());
    // An assistive press has no matching release, so it toggles: the first starts comparing and
    // the second ends it. The accessible checked state follows.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(compare->isComparing());
    EXPECT_TRUE(accessible->state().checked);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(compare->isComparing());

    // Set only through the signal, so after the deletion it shows whether the control announced
    // the end of comparing while it was being destroyed. Otherwise a listener would be left in the
    // comparing state.
    bool isComparing = false;
    QObject::connect(compare, &ThemeEditorCompareControl::comparingChanged, &window, [&](bool value) { isComparing = value; });
    QTest::mousePress(compare, Qt::LeftButton);
    ASSERT_TRUE(isComparing);
    delete compare;
    EXPECT_FALSE(isComparing);
}

// Percentage field.

TEST(EditorPercentTest, ShowsParsesAndScrubsWholePercentages)
{
    // Rounds to whole percents and limits to 0 to 100: 0.125 is 12.5 and becomes 13, -1 becomes 0
    // and 2 becomes 100. NaN gives 0.
    const std::pair<double, int> shown[] = {{0.45, 45}, {0.125, 13}, {-1, 0}, {2, 100}, {kNaN, 0}};
    for (const auto &[fraction, percent] : shown)
        EXPECT_EQ(editorPercent::percentClamped(fraction), percent) << fraction;

    // Whole numbers are accepted with spaces, a sign or a percent sign, and limited to the range,
    // so "-20" is 0. Decimals, exponents, letters and empty text give no value, which is kept
    // apart from a real 0.
    const std::pair<const char *, std::optional<double>> parsed[] = {
        {"45%", 0.45}, {" 45 ", 0.45}, {"45 %", 0.45}, {"+7", 0.07}, {"-20", 0.0},
        {"150", 1.0},  {"12.5", std::nullopt}, {"", std::nullopt}, {"1e2", std::nullopt}, {"abc", std::nullopt}};
    for (const auto &[text, fraction] : parsed)
        EXPECT_EQ(editorPercent::parsePercentText(QString::fromLatin1(text)), fraction) << text;

    // One unit of movement is one percent, cut towards zero: 12.7 counts as 12 and gives 0.52, and
    // -4.9 counts as -4 and gives 0.36. The result stops at 0.
    EXPECT_DOUBLE_EQ(editorPercent::scrubbedFraction(0.4, 12.7), 0.52);
    EXPECT_DOUBLE_EQ(editorPercent::scrubbedFraction(0.4, -60), 0);
    EXPECT_DOUBLE_EQ(editorPercent::scrubbedFraction(0.4, -4.9), 0.36);
}

class ScrubbablePercentageFieldTest : public ThemeEditorControlsTest {
protected:
    // Sets the opacity first, then marks the draft saved and clears the stack, so a test starts
    // from a clean draft with no steps.
    ScrubbablePercentageField *makeField(double opacity)
    {
        edit([&](ThemeDefinition &d) { d.capsule.background.color.opacity = opacity; });
        draft->markSaved();
        stack.clear();
        return place(new ScrubbablePercentageField(opacityBinding(), QStringLiteral("Opacity"), draft.get(), fields));
    }
    double opacity() const { return draft->definition().capsule.background.color.opacity; }

    // Each entry in moves is an offset from the press point at x = 5, not from the previous move.
    // The release happens at the last offset, or at the press point if the list is empty.
    void drag(ScrubbablePercentageField &field, const QList<int> &moves)
    {
        QWidget &handle = field.handle();
        QTest::mousePress(&handle, Qt::LeftButton, {}, QPoint(5, 14));
        for (int x : moves) {
            // A move is caused by no button, so the event names none, but it must list the left
            // button as held to count as dragging.
            QMouseEvent move(QEvent::MouseMove, QPointF(5 + x, 14), handle.mapToGlobal(QPointF(5 + x, 14)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&handle, &move);
        }
        QTest::mouseRelease(&handle, Qt::LeftButton, {}, QPoint(5 + (moves.isEmpty() ? 0 : moves.back()), 14));
    }
};

TEST_F(ScrubbablePercentageFieldTest, TypingCommitsOnceAndOnlyWhatWasTyped)
{
    // 0.456 is 45.6 percent and is shown as 46. Writing the shown text back on leaving would
    // change the value to 0.46.
    auto *field = makeField(0.456);
    showAndActivate();
    EXPECT_EQ(field->text(), QStringLiteral("46"));

    // Merely passing through leaves the off-grid value and the draft alone.
    focus(field->textBox().lineEdit());
    leave();
    EXPECT_DOUBLE_EQ(opacity(), 0.456);
    EXPECT_FALSE(draft->isDirty());

    focus(field->textBox().lineEdit());
    field->textBox().lineEdit().selectAll();
    QTest::keyClicks(&field->textBox().lineEdit(), QStringLiteral("30%"));
    // The percent sign is taken away at once.
    EXPECT_EQ(field->text(), QStringLiteral("30"));
    QTest::keyClick(&field->textBox().lineEdit(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(opacity(), 0.3);
    // Return both commits the number and gives up the focus.
    EXPECT_FALSE(field->textBox().isFieldFocused());
    EXPECT_EQ(stack.count(), 1);

    // Letters bring back the value from when the field gained the focus.
    focus(field->textBox().lineEdit());
    field->textBox().lineEdit().selectAll();
    QTest::keyClicks(&field->textBox().lineEdit(), QStringLiteral("abc"));
    leave();
    EXPECT_DOUBLE_EQ(opacity(), 0.3);
    EXPECT_EQ(field->text(), QStringLiteral("30"));

    // Escape after an arrow step restores the start value.
    focus(field->textBox().lineEdit());
    // An arrow key writes at once, from 0.3 to 0.31, so Escape has to restore the value held when
    // the visit began and then end the visit.
    QTest::keyClick(&field->textBox().lineEdit(), Qt::Key_Up);
    EXPECT_DOUBLE_EQ(opacity(), 0.31);
    QTest::keyClick(&field->textBox().lineEdit(), Qt::Key_Escape);
    EXPECT_DOUBLE_EQ(opacity(), 0.3);
    EXPECT_FALSE(field->textBox().isFieldFocused());
}

TEST_F(ScrubbablePercentageFieldTest, ADragIsOneStepMeasuredFromItsStart)
{
    auto *field = makeField(0.4);
    showAndActivate();

    // The last offset alone counts: 40 + 12 gives 52, not 56 as it would if 4 and 12 were added
    // up.
    drag(*field, {4, 12});
    EXPECT_DOUBLE_EQ(opacity(), 0.52);
    // 52 - 60 falls below zero and stops at 0.
    drag(*field, {-30, -60});
    EXPECT_DOUBLE_EQ(opacity(), 0);
    // Pulling back from 20 to 5 ends at 5 percent, as the value is worked out from the start of
    // the drag each time. Three drags make three steps, however many moves they contain.
    drag(*field, {20, 5});
    EXPECT_DOUBLE_EQ(opacity(), 0.05);
    EXPECT_EQ(stack.count(), 3);

    // Typing after a drag is a step of its own.
    focus(field->textBox().lineEdit());
    field->textBox().lineEdit().selectAll();
    QTest::keyClicks(&field->textBox().lineEdit(), QStringLiteral("70"));
    leave();
    EXPECT_EQ(stack.count(), 4);
    draft->undo();
    EXPECT_DOUBLE_EQ(opacity(), 0.05);
    draft->undo();
    EXPECT_DOUBLE_EQ(opacity(), 0);
}

TEST_F(ScrubbablePercentageFieldTest, ADragDuringTypingDropsTheText)
{
    auto *field = makeField(0.4);
    showAndActivate();
    focus(field->textBox().lineEdit());
    field->textBox().lineEdit().selectAll();
    // Left uncommitted on purpose. The drag must start from the draft's 0.4 and end at 0.52, and
    // the dropped "80" must not leave a step of its own.
    QTest::keyClicks(&field->textBox().lineEdit(), QStringLiteral("80"));
    drag(*field, {12});
    EXPECT_DOUBLE_EQ(opacity(), 0.52);
    EXPECT_EQ(field->text(), QStringLiteral("52"));
    EXPECT_FALSE(field->textBox().isFieldFocused());
    EXPECT_EQ(stack.count(), 1);
}

TEST_F(ScrubbablePercentageFieldTest, ADisabledFieldIgnoresEverything)
{
    auto *field = makeField(0.4);
    showAndActivate();
    field->setEnabled(false);
    drag(*field, {12});
    // Returns false when nothing was changed.
    EXPECT_FALSE(field->adjust(1));
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(&field->textBox().lineEdit(), &up);
    QEnterEvent enter(QPointF(5, 14), QPointF(5, 14), QPointF(5, 14));
    QApplication::sendEvent(&field->handle(), &enter);
    EXPECT_NE(field->handle().cursor().shape(), Qt::SizeHorCursor);
    EXPECT_DOUBLE_EQ(opacity(), 0.4);
    EXPECT_EQ(stack.count(), 0);

    // The same hover and adjustment now work, which shows that they were refused before because
    // the field was disabled.
    field->setEnabled(true);
    QApplication::sendEvent(&field->handle(), &enter);
    EXPECT_EQ(field->handle().cursor().shape(), Qt::SizeHorCursor);
    EXPECT_TRUE(field->adjust(1));
    EXPECT_DOUBLE_EQ(opacity(), 0.41);
}

// Inspector blocks.

TEST_F(ThemeEditorControlsTest, RowsLineTheirControlsUpWhateverTheLabel)
{
    // Created without a parent; the rows, the group and the section are nested around the fields,
    // and place puts the outermost widget into the window.
    auto *shortField = new EditorTextField(nameBinding(), QStringLiteral("Name"), draft.get(), fields);
    auto *longField = new EditorTextField(authorBinding(), QStringLiteral("Author"), draft.get(), fields);
    QWidget *shortRow = themeInspector::row(QStringLiteral("Name"), {shortField});
    QWidget *longRow = themeInspector::row(
        QStringLiteral("A label far longer than the label column can hold on one line"), {longField});
    QWidget *section = themeInspector::section(QStringLiteral("Theme"), QStringLiteral("What the theme is called."),
                                               themeInspector::group(QStringLiteral("Identity"), {shortRow, longRow}));
    place(section);
    window.resize(420, 400);
    showAndActivate();

    // The fields sit in different rows, so their positions are compared in the window's
    // coordinates.
    EXPECT_EQ(shortField->mapTo(&window, QPoint()).x(), longField->mapTo(&window, QPoint()).x());
    EXPECT_GE(shortRow->height(), 28);
    const QLabel *longLabel = longRow->findChild<QLabel *>();
    ASSERT_TRUE(longLabel);
    EXPECT_EQ(longLabel->width(), themeInspector::kLabelWidth);
    // The long label keeps the fixed column width and must wrap instead, so its height has to
    // exceed about two lines of text, with 2 to spare for rounding.
    EXPECT_GT(longLabel->height(), longLabel->fontMetrics().height() * 2 - 2);

    // The section's explanation is not laid out as text but carried by the info symbol, both as
    // its tooltip and for assistive tools.
    const auto *info = section->findChild<themeInspector::InfoSymbol *>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->toolTip(), QStringLiteral("What the theme is called."));
    EXPECT_EQ(info->accessibleDescription(), QStringLiteral("What the theme is called."));
}

TEST(ThemeInspectorBlocksTest, TheBorderSwitchWritesItsBindingUnderItsOwnName)
{
    bool isBordered = false;
    // The switch comes back without a parent, so the test has to own it.
    std::unique_ptr<ThemeEditorSwitch> toggle(
        themeInspector::borderEnabledSwitch({.get = [&] { return isBordered; }, .set = [&](bool value) { isBordered = value; }}));
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("theme.editor.border_enabled"));
    // Clicks in code, so no shown window is needed for the change to reach the binding.
    toggle->click();
    EXPECT_TRUE(isBordered);
}

} // namespace
} // namespace talvenor
