/*
 * Checks a permission row from outside: which button it shows, what a click on it runs, and what
 * its indicator paints. Rows are built from one content helper whose flags give the state and
 * whose optional counter records presses of the action. The indicator is judged by its pixels,
 * sampled at fixed points that tell a dot from a symbol and a plain symbol from one with an
 * exclamation mark. Other tests hand new content to an existing row and check that nothing of the
 * former state stays behind.
 */
#include "ui/BrandColors.h"
#include "ui/ActionButtonLabel.h"
#include "ui/PermissionStatusIndicator.h"
#include "ui/PermissionStatusIndicatorRow.h"

#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

using Row = PermissionStatusIndicatorRow;
using Indicator = PermissionStatusIndicator;

// Fills the fields the tests do not vary with fixed values. Without a counter the action stays
// empty; with one, the counter must outlive the row's use of the action.
Row::Content content(bool isGranted, bool alwaysShowAction, bool showsStatusDot, int *presses = nullptr)
{
    Row::Content result;
    result.title = "Fn key";
    result.description = "Lets the Fn key start dictation";
    result.isGranted = isGranted;
    result.actionTitle = "Open Settings";
    result.authorizedTitle = "Enabled";
    result.alwaysShowAction = alwaysShowAction;
    result.buttonWidth = 140;
    result.showsStatusDot = showsStatusDot;
    if (presses)
        result.action = [presses] { ++*presses; };
    return result;
}

// Where the painted mark is told apart (the indicator is 24 by 24, centre at 12,12):
// the ring lies inside the 20-pixel symbol but outside the 12-pixel dot; the stem point lies on
// the exclamation mark's bar and away from the check mark.
const QPoint kCentre(12, 12);
// 8 pixels left of the centre: within the symbol's radius of 10 and beyond the dot's radius of 6.
const QPoint kRing(4, 12);
const QPoint kStem(12, 9);

struct Mark {
    QColor centre;
    QColor ring;
    QColor stem;
};

// Grabs the indicator alone, so the sample points do not depend on where the row places it.
Mark paintedMark(const Row &row)
{
    const QImage image = row.indicator()->grab().toImage();
    return {image.pixelColor(kCentre), image.pixelColor(kRing), image.pixelColor(kStem)};
}

struct RowCase {
    const char *name;
    bool isGranted;
    bool alwaysShowAction;
    bool showsStatusDot;
    bool buttonShown;
    // Compared only when the button is shown, so it is empty in the cases that hide it.
    QString buttonText;
    QColor markColour; // at the ring for symbols, at the centre for dots
    bool glyphOnStem;  // the exclamation mark's bar is painted
};

class PermissionRowStates : public ::testing::TestWithParam<RowCase> {};

// The button is hidden only if access is granted and the action need not always show. A granted
// row that still shows it has it disabled, so the click must leave the counter at 0.
TEST_P(PermissionRowStates, ButtonAndIndicatorFollowTheState)
{
    const RowCase &c = GetParam();
    int presses = 0;
    Row row(content(c.isGranted, c.alwaysShowAction, c.showsStatusDot, &presses));
    row.resize(420, row.sizeHint().height());
    row.show();
    // Visibility and clicks need a window that is really up, so the test stops if it does not
    // appear.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));

    QPushButton *button = row.actionButton();
    EXPECT_EQ(button->isVisible(), c.buttonShown);
    if (c.buttonShown) {
        EXPECT_EQ(button->text(), c.buttonText);
        EXPECT_EQ(button->isEnabled(), !c.isGranted);
        EXPECT_EQ(button->width(), 140);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(presses, c.isGranted ? 0 : 1);
    }

    const Mark mark = paintedMark(row);
    if (c.showsStatusDot) {
        EXPECT_EQ(mark.centre, c.markColour);
        EXPECT_NE(mark.ring, c.markColour); // a dot, not a symbol
    } else {
        EXPECT_EQ(mark.ring, c.markColour);
        // The ring gives the symbol's fill. A different colour at the stem means the exclamation
        // mark's bar is there; a check mark leaves that point in the fill colour.
        EXPECT_EQ(mark.stem != c.markColour, c.glyphOnStem);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PermissionRowStates,
    ::testing::Values(
        RowCase{"GrantedHidesTheButton", true, false, false, false, "", Indicator::kGrantedColor, false},
        RowCase{"GrantedDotIsGreen", true, false, true, false, "", Indicator::kGrantedColor, false},
        RowCase{"GrantedAlwaysShownIsDisabled", true, true, false, true, "Enabled", Indicator::kGrantedColor, false},
        RowCase{"NotGrantedRunsTheAction", false, false, false, true, "Open Settings", Indicator::kDeniedSymbolColor, true},
        RowCase{"NotGrantedDotIsRed", false, true, true, true, "Open Settings", Indicator::kDeniedDotColor, false}),
    [](const ::testing::TestParamInfo<RowCase> &info) { return std::string(info.param.name); });

TEST(PermissionRow, AccentSwitchesTheLabelMetricsAndTheStyle)
{
    Row::Content plain = content(false, false, false);
    Row row(plain);
    // The plain colour comes from the style, so it is recorded here instead of being written as a
    // constant, and compared again after the accent is switched off.
    const QColor plainButtonColour = row.actionButton()->palette().color(QPalette::Button);
    EXPECT_EQ(row.actionButton()->height(), 26);
    EXPECT_EQ(row.actionButton()->font().weight(), QFont::Medium);
    EXPECT_EQ(row.actionButton()->font().pixelSize(), 13);

    Row::Content accent = plain;
    accent.usesAccentCTA = true;
    row.setContent(accent);
    EXPECT_EQ(row.actionButton()->height(), 32);
    // The width still comes from the content's buttonWidth, not from the accent's label metrics.
    EXPECT_EQ(row.actionButton()->width(), 140);
    EXPECT_EQ(row.actionButton()->font().weight(), QFont::Bold);
    EXPECT_EQ(row.actionButton()->palette().color(QPalette::Button), QColor::fromRgba(brandcolors::kBrandSelection));
    EXPECT_EQ(row.actionButton()->palette().color(QPalette::ButtonText), QColor(Qt::white));

    // Going back to the first content shows that the accent's height, weight and palette are
    // undone, not just overwritten on the way in.
    row.setContent(plain);
    EXPECT_EQ(row.actionButton()->height(), 26);
    EXPECT_EQ(row.actionButton()->font().weight(), QFont::Medium);
    EXPECT_EQ(row.actionButton()->palette().color(QPalette::Button), plainButtonColour);
}

TEST(PermissionRow, LabelMetricsOfActionButtons)
{
    // The values are minimum width, height and font weight. The regular kind names no weight.
    EXPECT_EQ(actionButtonLabelMetrics(ActionButtonProminence::prominent), (ActionButtonLabelMetrics{120, 32, QFont::Bold}));
    EXPECT_EQ(actionButtonLabelMetrics(ActionButtonProminence::regular), (ActionButtonLabelMetrics{90, 26, std::nullopt}));

    // Without a fixed frame the label's minimum width holds.
    QPushButton button("OK");
    applyActionButtonLabel(button, ActionButtonProminence::prominent);
    // adjustSize takes the size hint, which for so short a text would be narrower than 120 without
    // the minimum.
    button.adjustSize();
    EXPECT_GE(button.width(), 120);
    EXPECT_EQ(button.height(), 32);
}

TEST(PermissionRow, NewStateFromTheCallerReplacesButtonIndicatorAndAction)
{
    int firstPresses = 0;
    int secondPresses = 0;
    Row row(content(true, false, false, &firstPresses));
    row.resize(420, 40);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    EXPECT_FALSE(row.actionButton()->isVisible());

    // The row was granted with its button hidden; the new content changes the state and the action
    // together.
    row.setContent(content(false, false, false, &secondPresses));
    EXPECT_TRUE(row.actionButton()->isVisible());
    EXPECT_EQ(paintedMark(row).ring, Indicator::kDeniedSymbolColor);
    QTest::mouseClick(row.actionButton(), Qt::LeftButton);
    // Stays at 0 because the new action replaces the old one. If both stayed connected, this click
    // would count in both.
    EXPECT_EQ(firstPresses, 0);
    EXPECT_EQ(secondPresses, 1);
}

TEST(PermissionRow, ButtonSitsAtTheTrailingEdgeAfterTheTexts)
{
    Row row(content(false, false, false));
    row.resize(500, row.sizeHint().height());
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    const QRect button = row.actionButton()->geometry();
    const QRect indicator = row.indicator()->geometry();
    // QRect::right() is left + width - 1, so a button flush with the edge of a 500-pixel row has
    // its right at 499.
    EXPECT_EQ(button.right(), row.width() - 1);
    EXPECT_EQ(indicator.left(), 0);
    EXPECT_EQ(indicator.width(), 24);
    // The plain button is 26 high, and the row keeps at least 4 pixels more than that.
    EXPECT_GE(row.height(), 26 + 4);
}

} // namespace
