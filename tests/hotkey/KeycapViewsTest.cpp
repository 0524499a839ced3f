/*
 * Checks the keycap widgets from the smallest part upwards. First comes the arithmetic that places
 * keys in rows, on bare sizes and then through a real layout; next come whole sequences, the size
 * and pressed look of a single key, groups that light up from a feedback object, and the
 * onboarding row. Positions are compared as exact pixels, so the expected numbers follow from the
 * key sizes and gaps. A window is shown before positions inside it are read, because Qt applies a
 * pending layout when the widget becomes visible.
 */
#include "HotkeyTestSupport.h"

#include "core/LanguageManager.h"
#include "hotkey/HotkeyKeycap.h"
#include "hotkey/HotkeyKeycapFeedback.h"
#include "hotkey/views/HotkeyKeycapGroup.h"
#include "hotkey/views/HotkeyKeycapSequence.h"
#include "hotkey/views/KeycapFlowLayout.h"
#include "hotkey/views/OnboardingHotkeyPromptRow.h"
#include "hotkey/views/PhysicalKeycapView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QGuiApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

using Kind = HotkeyKeycap::Kind;
using Side = HotkeyKeycap::Side;
using Style = HotkeyKeycapSequence::Style;

// Expectations such as "Left" and "Shift" further down are English words, so they hold only while
// this manager gives English text.
const LanguageManager &language()
{
    return *LanguageManager::shared();
}

// Built by hand, unlike the modifiers, which come from a helper; its text is the word the
// spoken-name test expects back.
const HotkeyKeycap kSpace{Kind::space, std::nullopt, 49, QStringLiteral("Space")};

// ---- Flow layout: the measuring and placing pass.

struct FlowCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits or underscores.
    const char *name;
    std::vector<QSizeF> sizes;
    // The room for one row; empty means that rows never wrap, and so does infinity.
    std::optional<qreal> width;
    // The gap between rows; when empty, the gap between keys is used for rows too.
    std::optional<qreal> rowSpacing;
    // One frame for each size, in the order the sizes were given.
    std::vector<QRectF> frames;
    // The widest row by the height of the rows together with the gaps between them.
    QSizeF size;
};

class KeycapFlow : public ::testing::TestWithParam<FlowCase> {};

TEST_P(KeycapFlow, PlacesKeysInRows)
{
    const FlowCase &flow = GetParam();
    // The gap between keys is 12 in every case, so only the width and the row gap vary. No widget
    // is needed, since the arrangement is worked out from sizes alone.
    const auto arrangement = KeycapFlowLayout::arrange(flow.sizes, flow.width, 12, flow.rowSpacing);
    EXPECT_EQ(arrangement.frames, flow.frames);
    EXPECT_EQ(arrangement.size, flow.size);
}

constexpr qreal kInfinity = std::numeric_limits<qreal>::infinity();

// In RowHeightsAndRowSpacing the first two keys take 60 + 12 + 60 = 132 of 140, and a third would
// need 204, so it wraps. Its row starts at 56 + 4 = 60, below the taller of the two keys, and ends
// at 100. With a negative width each key stands alone with no width but keeps its height, which
// gives 56 + 12 + 56 = 124.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeycapFlow,
    ::testing::Values(
        // Shift (120) and command (78) with a 12 gap need 210: the second wraps 12 below.
        FlowCase{"WrapsWithRowGapOfSpacing", {{120, 56}, {78, 56}}, 200, std::nullopt,
                 {{0, 0, 120, 56}, {0, 68, 78, 56}}, {120, 124}},
        FlowCase{"FitsExactly", {{120, 56}, {78, 56}}, 210, std::nullopt, {{0, 0, 120, 56}, {132, 0, 78, 56}},
                 {210, 56}},
        FlowCase{"UnboundedWithoutWidth", {{60, 56}, {60, 56}, {60, 56}}, std::nullopt, std::nullopt,
                 {{0, 0, 60, 56}, {72, 0, 60, 56}, {144, 0, 60, 56}}, {204, 56}},
        FlowCase{"InfiniteWidthIsUnbounded", {{60, 56}, {60, 56}}, kInfinity, std::nullopt,
                 {{0, 0, 60, 56}, {72, 0, 60, 56}}, {132, 56}},
        // A key wider than the width stays alone on its row and is given the width.
        FlowCase{"TooWideKeyIsSqueezed", {{56, 56}, {140, 56}}, 100, std::nullopt,
                 {{0, 0, 56, 56}, {0, 68, 100, 56}}, {100, 124}},
        FlowCase{"NegativeWidthCountsAsZero", {{56, 56}, {60, 56}}, -5, std::nullopt,
                 {{0, 0, 0, 56}, {0, 68, 0, 56}}, {0, 124}},
        // Rows are as tall as their tallest key; an explicit row gap replaces the spacing.
        FlowCase{"RowHeightsAndRowSpacing", {{60, 28}, {60, 56}, {60, 40}}, 140, 4,
                 {{0, 0, 60, 28}, {72, 0, 60, 56}, {0, 60, 60, 40}}, {132, 100}},
        FlowCase{"NoKeys", {}, 100, std::nullopt, {}, {0, 0}}),
    [](const ::testing::TestParamInfo<FlowCase> &info) { return std::string(info.param.name); });

// Runs the same arrangement through the QLayout interface, where positions are whole pixels and
// count from the rectangle the layout is given.
TEST(KeycapFlowLayoutWidget, ChildrenFollowTheArrangement)
{
    QWidget container;
    auto *layout = new KeycapFlowLayout(12, std::nullopt, &container);
    std::vector<QWidget *> keys;
    for (const int width : {120, 78, 60}) {
        auto *key = new QWidget(&container);
        // A plain QWidget has no useful size hint, so the fixed size is what tells the layout how
        // large the key is.
        key->setFixedSize(width, 56);
        layout->addWidget(key);
        keys.push_back(key);
    }
    // Without a width limit all keys share one row: 120 + 12 + 78 + 12 + 60 = 282.
    EXPECT_EQ(layout->sizeHint(), QSize(282, 56));
    // The first two keys need 210 and do not fit in 200, so the second wraps; it shares its row
    // with the third, as 78 + 12 + 60 = 150. Two rows of 56 and one gap of 12 make 124.
    EXPECT_EQ(layout->heightForWidth(200), 124);
    // The origin is not zero, to show that it is added to each key: the second row starts at 20 +
    // 68 = 88, and the third key at 10 + 78 + 12 = 100.
    layout->setGeometry(QRect(10, 20, 200, 124));
    EXPECT_EQ(keys[0]->geometry(), QRect(10, 20, 120, 56));
    EXPECT_EQ(keys[1]->geometry(), QRect(10, 88, 78, 56));
    EXPECT_EQ(keys[2]->geometry(), QRect(100, 88, 60, 56));
}

// ---- Sequences of keys.

QRect geometryIn(QWidget *ancestor, QWidget *widget)
{
    // mapTo adds up the offsets of all the parents in between, so widgets nested at different
    // depths can be compared. The ancestor has to be a parent, direct or not, of the widget.
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

TEST(KeycapSequence, SpaceFollowsTheOtherKeysAndGoesBelowThemOnlyWithoutRoom)
{
    // Space after the other keys whatever their order; beside them while the row has room.
    const std::vector<HotkeyKeycap> spaceFirst{kSpace, modifierKeycap(Kind::control)};
    HotkeyKeycapSequence flow(spaceFirst, false, {}, language(), false);
    // Control, the gap and Space need 60 + 12 + 140 = 212, so a width of at least 600 leaves
    // plenty of room for one row.
    flow.resize(flow.sizeHint().expandedTo(QSize(600, 0)));
    flow.show();
    // The views come back in the order shown, not the order given: Space was passed first but is
    // views[1].
    auto views = flow.keycapViews();
    ASSERT_EQ(views.size(), 2);
    // The parent is the item that holds a key together with its side label. The gaps lie between
    // items, so items are measured here and not the bare keys.
    QRect control = geometryIn(&flow, views[0]->parentWidget());
    QRect space = geometryIn(&flow, views[1]->parentWidget());
    EXPECT_EQ(views[1]->width(), 140);
    EXPECT_EQ(space.top(), control.top());
    // QRect::right() is left + width - 1, so the 1 leads to the true edge and the 12 is the gap.
    // The same holds for bottom() further down.
    EXPECT_EQ(space.left(), control.right() + 1 + 12);

    QWidget narrowWindow;
    auto *column = new QVBoxLayout(&narrowWindow);
    column->setContentsMargins(0, 0, 0, 0);
    auto *narrow = new HotkeyKeycapSequence(spaceFirst, false, {}, language(), false);
    column->addWidget(narrow);
    // 150 is less than the 212 needed for one row, so Space has to go below. The column has no
    // margins and hands its full width to the sequence.
    narrowWindow.resize(150, 300);
    narrowWindow.show();
    views = narrow->keycapViews();
    ASSERT_EQ(views.size(), 2);
    control = geometryIn(narrow, views[0]->parentWidget());
    space = geometryIn(narrow, views[1]->parentWidget());
    EXPECT_EQ(control.left(), space.left());
    EXPECT_EQ(space.top(), control.bottom() + 1 + 12);

    // Inline, the keys keep their order on one line.
    const std::vector<HotkeyKeycap> keys{modifierKeycap(Kind::control), kSpace};
    // The last style value turns on the inline form. Space gets no place of its own there, so the
    // order given is the order shown.
    HotkeyKeycapSequence inlineKeys(keys, false, {HotkeyKeycapSequence::DirectionStyle::full,
                                                  HotkeyKeycapSequence::Arrangement::flow, true},
                                    language(), false);
    inlineKeys.resize(inlineKeys.sizeHint());
    inlineKeys.show();
    views = inlineKeys.keycapViews();
    ASSERT_EQ(views.size(), 2);
    const QRect smallControl = geometryIn(&inlineKeys, views[0]);
    const QRect smallSpace = geometryIn(&inlineKeys, views[1]);
    // Inline keys are half the normal size: 60 by 56 becomes 30 by 28, and Space shrinks from 140
    // to 70. The gap is 4 instead of 12.
    EXPECT_EQ(smallControl.size(), QSize(30, 28));
    EXPECT_EQ(smallSpace.size(), QSize(70, 28));
    EXPECT_EQ(smallSpace.top(), smallControl.top());
    EXPECT_EQ(smallSpace.left(), smallControl.right() + 1 + 4);
}

TEST(KeycapSequence, FlowRowsWrapWithoutOverlapInANarrowWindow)
{
    // control 60, option 60, shift 120, command 78 in 260 points: two rows, then Space.
    const std::vector<HotkeyKeycap> keys{modifierKeycap(Kind::control), modifierKeycap(Kind::option), modifierKeycap(Kind::shift),
                                         modifierKeycap(Kind::command), kSpace};
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *sequence = new HotkeyKeycapSequence(keys, false, {}, language(), false);
    layout->addWidget(sequence);
    // Control and option take 132, and shift would bring the row to 264, just over 260, so it
    // wraps. Shift and command then fit in 120 + 12 + 78 = 210.
    window.resize(260, 400);
    window.show();
    const auto views = sequence->keycapViews();
    ASSERT_EQ(views.size(), 5);
    std::vector<QRect> frames;
    // The keys themselves are measured here. None of them has a side, so each starts at the edge
    // of its item and no label shifts the numbers.
    for (PhysicalKeycapView *view : views)
        frames.push_back(geometryIn(sequence, view));
    EXPECT_EQ(frames[0], QRect(0, 0, 60, 56));
    EXPECT_EQ(frames[1], QRect(72, 0, 60, 56));
    EXPECT_EQ(frames[2], QRect(0, 68, 120, 56));
    EXPECT_EQ(frames[3], QRect(132, 68, 78, 56));
    EXPECT_EQ(frames[4], QRect(0, 136, 140, 56)); // below the flow group, 12 apart
    // Space ends at 136 + 56 = 192; a lower sequence would cut it off.
    EXPECT_GE(sequence->height(), 192);
}

TEST(KeycapSequence, SideLabelsAndSpokenNames)
{
    // Looking a key up by its code keeps the side, which a keycap made from the kind alone does
    // not have. The labels below depend on it.
    const HotkeyKeycap leftOption = *HotkeyKeycap::modifierKeycap(keycodes::kLeftOption);
    const HotkeyKeycap rightOption = *HotkeyKeycap::modifierKeycap(keycodes::kRightOption);
    const Style full{};
    const Style shortForm{HotkeyKeycapSequence::DirectionStyle::shortForm, HotkeyKeycapSequence::Arrangement::flow,
                          false};
    // Inline wins over the full direction style: the label is the short "L" although the whole
    // word was asked for.
    const Style inlineFull{HotkeyKeycapSequence::DirectionStyle::full, HotkeyKeycapSequence::Arrangement::flow, true};
    EXPECT_EQ(HotkeyKeycapSequence::sideLabel(leftOption, full, language()), QStringLiteral("Left"));
    EXPECT_EQ(HotkeyKeycapSequence::sideLabel(rightOption, shortForm, language()), QStringLiteral("R"));
    EXPECT_EQ(HotkeyKeycapSequence::sideLabel(leftOption, inlineFull, language()), QStringLiteral("L"));
    EXPECT_TRUE(HotkeyKeycapSequence::sideLabel(modifierKeycap(Kind::option), full, language()).isEmpty());

    // Each key with its side label is read out as one element.
    HotkeyKeycapSequence sequence({leftOption, modifierKeycap(Kind::shift), kSpace}, false, full, language(), false);
    const auto views = sequence.keycapViews();
    ASSERT_EQ(views.size(), 3);
    // The name sits on the item and joins side and key. The option kind is spoken as Alt.
    EXPECT_EQ(views[0]->parentWidget()->accessibleName(), QStringLiteral("Left Alt"));
    EXPECT_EQ(views[1]->parentWidget()->accessibleName(), QStringLiteral("Shift"));
    EXPECT_EQ(views[2]->parentWidget()->accessibleName(), QStringLiteral("Space"));
    // The side label sits before the sided key; an unsided key starts at its item's edge.
    EXPECT_GT(views[0]->x(), 0);
    EXPECT_EQ(views[1]->x(), 0);
}

// The second argument asks for the inline size, which is half the normal one: command goes from 78
// by 56 to 39 by 28.
TEST(PhysicalKeycap, SizesByKind)
{
    EXPECT_EQ(PhysicalKeycapView::keySize(Kind::control, false), QSize(60, 56));
    EXPECT_EQ(PhysicalKeycapView::keySize(Kind::shift, false), QSize(120, 56));
    EXPECT_EQ(PhysicalKeycapView::keySize(Kind::command, false), QSize(78, 56));
    EXPECT_EQ(PhysicalKeycapView::keySize(Kind::function, false), QSize(56, 56));
    EXPECT_EQ(PhysicalKeycapView::keySize(Kind::space, false), QSize(140, 56));
    EXPECT_EQ(PhysicalKeycapView::keySize(Kind::command, true), QSize(39, 28));
    EXPECT_EQ(PhysicalKeycapView::keySize(Kind::character, true), QSize(28, 28));
}

TEST(PhysicalKeycap, PressedLookAnimatesUnlessMotionIsReduced)
{
    PhysicalKeycapView animated(modifierKeycap(Kind::command), false, false, false);
    animated.setPressed(true);
    // Nothing runs the event loop between setPressed and this check, so the animation has had no
    // chance to finish.
    EXPECT_LT(animated.pressedProgress(), 1.0); // on its way, not there yet
    EXPECT_GT(animated.scale(), 0.9);

    // The last argument reduces motion. The pressed state is then complete at once, and the key
    // shows it without shrinking.
    PhysicalKeycapView still(modifierKeycap(Kind::command), false, false, true);
    still.setPressed(true);
    EXPECT_EQ(still.pressedProgress(), 1.0);
    EXPECT_EQ(still.scale(), 1.0); // never scaled with reduce motion

    // A key first shown pressed starts in its final look.
    PhysicalKeycapView shownPressed(modifierKeycap(Kind::command), true, false, false);
    // The second constructor argument is the pressed state. There is no earlier look to animate
    // from, so the progress is already 1 and the scale is at its pressed value of 0.9.
    EXPECT_EQ(shownPressed.pressedProgress(), 1.0);
    EXPECT_DOUBLE_EQ(shownPressed.scale(), 0.9);
}

// ---- A hotkey lit up by the shared feedback.

class KeycapGroupFeedback : public ::testing::Test {
protected:
    // Every group built from this is given the fixture's own feedback, so an update made in a test
    // reaches it directly.
    HotkeyKeycapGroup::Dependencies dependencies() { return {m_feedback, usLayout(), language(), true}; }

    // Outlives the groups, which are locals of the test bodies.
    HotkeyKeycapFeedback m_feedback;
    // The two hotkeys share their key and differ in the modifier, so a group that compared only
    // the key would light up for the wrong one.
    const HotkeyConfig m_commandK{kKeyK, keyflags::kCommand, 0, false, false, QStringLiteral("Super+K")};
    const HotkeyConfig m_optionK{kKeyK, keyflags::kOption, 0, false, false, QStringLiteral("Alt+K")};
};

TEST_F(KeycapGroupFeedback, PressedExactlyWhileItsHotkeyIsHeld)
{
    HotkeyKeycapGroup group(m_commandK, {}, dependencies());
    EXPECT_FALSE(group.sequence()->isPressed());
    m_feedback.update(RecordingHotkeyPhysicalEvent::down, m_optionK);
    EXPECT_FALSE(group.sequence()->isPressed());
    // No release came for m_optionK. The feedback holds one hotkey at a time, so this press takes
    // its place.
    m_feedback.update(RecordingHotkeyPhysicalEvent::down, m_commandK);
    EXPECT_TRUE(group.sequence()->isPressed());
    for (PhysicalKeycapView *key : group.sequence()->keycapViews())
        EXPECT_TRUE(key->isPressed());
    m_feedback.update(RecordingHotkeyPhysicalEvent::up, m_commandK);
    EXPECT_FALSE(group.sequence()->isPressed());
}

TEST_F(KeycapGroupFeedback, LetsGoWhenItCanNoLongerSeeTheRelease)
{
    HotkeyKeycapGroup group(m_commandK, {}, dependencies());
    // Hiding a widget that was never shown sends no hide event, so the last part of this test
    // needs the group on screen.
    group.show();

    // Changing to the held hotkey keeps it; changing to another clears it.
    m_feedback.update(RecordingHotkeyPhysicalEvent::down, m_optionK);
    // The press came first, while the group still showed m_commandK. The new hotkey is compared
    // with the held one, so the group lights up at once.
    group.setConfig(m_optionK);
    EXPECT_EQ(m_feedback.state().heldConfig, m_optionK);
    EXPECT_TRUE(group.sequence()->isPressed());
    // The held hotkey is still m_optionK, which the group no longer shows. The shared state itself
    // is cleared, not just the look of this group.
    group.setConfig(m_commandK);
    EXPECT_EQ(m_feedback.state().heldConfig, std::nullopt);
    EXPECT_EQ(group.sequence()->keys(), HotkeyConfig::keycaps(m_commandK, usLayout()));

    m_feedback.update(RecordingHotkeyPhysicalEvent::down, m_commandK);
    group.hide();
    EXPECT_EQ(m_feedback.state().heldConfig, std::nullopt);
}

TEST_F(KeycapGroupFeedback, LetsGoWhenAFocusedWindowResignsButNotWhenOneTakesTheFocusFromNobody)
{
    QWidget first;
    QWidget second;
    // The group has no parent and is never shown, so what it reacts to here is the focus of other
    // windows.
    HotkeyKeycapGroup group(m_commandK, {}, dependencies());
    // The first activation must come from no window at all; with one already focused, it would
    // count as a resignation.
    ASSERT_EQ(QGuiApplication::focusWindow(), nullptr);

    m_feedback.update(RecordingHotkeyPhysicalEvent::down, m_commandK);
    first.show();
    first.activateWindow();
    // The window system grants focus some time later, so the test runs the event loop until the
    // window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&first));
    EXPECT_EQ(m_feedback.state().heldConfig, m_commandK) << "no window resigned";

    second.show();
    second.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));
    EXPECT_EQ(m_feedback.state().heldConfig, std::nullopt) << "the first window resigned";
}

// ---- The onboarding prompt row.

TEST(OnboardingPromptRow, InstructionColumnKeepsItsSize)
{
    HotkeyKeycapFeedback feedback;
    // Declared before the row because the callback keeps a reference to it.
    int restarts = 0;
    OnboardingHotkeyPromptRow row(HotkeyConfig::defaultConfig(), QStringLiteral("onboarding.hotkey.action.waiting"),
                                  false, [&restarts] { ++restarts; }, {feedback, usLayout(), language(), true});
    row.show();
    // The size with the first text is the measure for all later states: the column must not change
    // size as the text changes, or the row would jump.
    const QSize waitingSize = row.instructionColumn()->sizeHint();
    const QSize keysSize = row.keycapGroup()->parentWidget()->sizeHint();
    EXPECT_TRUE(row.instructionLabel()->isVisible());
    EXPECT_EQ(row.instructionLabel()->text(), language().localized(QStringLiteral("onboarding.hotkey.action.waiting")));
    EXPECT_FALSE(row.restartButton()->isVisible());
    EXPECT_GE(waitingSize.height(), 28 + 8);

    for (const char *key : {"onboarding.hotkey.action.release", "onboarding.hotkey.action.click_again"}) {
        row.setInstructionKey(QString::fromLatin1(key));
        EXPECT_EQ(row.instructionColumn()->sizeHint(), waitingSize) << key;
    }
    // Without a key the label is hidden, yet the column keeps the space it had with text.
    row.setInstructionKey(std::nullopt);
    EXPECT_FALSE(row.instructionLabel()->isVisible());
    EXPECT_EQ(row.instructionColumn()->sizeHint(), waitingSize);

    // With a restart: the button instead of the text, and the keys keep their empty space.
    row.setCanRestart(true);
    EXPECT_TRUE(row.restartButton()->isVisible());
    EXPECT_FALSE(row.instructionLabel()->isVisible());
    EXPECT_FALSE(row.keycapGroup()->isVisible());
    EXPECT_EQ(row.instructionColumn()->sizeHint(), waitingSize);
    // The keys are hidden, but the widget around them still asks for the size taken at the start,
    // so the rest of the row stays in place.
    EXPECT_EQ(row.keycapGroup()->parentWidget()->sizeHint(), keysSize);
    EXPECT_EQ(row.restartButton()->accessibleName(),
              language().localized(QStringLiteral("onboarding.hotkey.restart_practice")));

    // Sends a real press and release to the button, which has to lead to the callback given to the
    // constructor exactly once.
    QTest::mouseClick(row.restartButton(), Qt::LeftButton);
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(row.isResetHovered());
}

} // namespace
