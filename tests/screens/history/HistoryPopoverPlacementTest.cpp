#include "screens/history/HistoryPopoverPlacement.h"
#include "PopoverTestScreens.h"

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using testing::screenWithTopBar;

ScreenLayout screenWithVisibleFrame(const QRectF &visible)
{
    ScreenLayout layout = screenWithTopBar();
    layout.mainScreen->visibleFrame = visible;
    layout.screens = {*layout.mainScreen};
    return layout;
}

TEST(HistoryPopoverPlacement, HeightGrowsByRowUpToTheMaximum)
{
    const std::pair<int, double> cases[] = {{0, 80}, {1, 125}, {2, 193}, {5, 397}, {6, 400}, {20, 400}};
    for (const auto &[rows, height] : cases)
        EXPECT_EQ(HistoryPopoverPlacement::height(rows), height) << rows << " rows";
}

struct PlacementCase {
    const char *name;
    QRectF widget;
    int rows;
    ScreenLayout layout;
    QRectF expected;
};

class HistoryPopoverPlacementFrame : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(HistoryPopoverPlacementFrame, PlacesThePopoverBesideTheWidget)
{
    const PlacementCase &c = GetParam();
    const std::optional<QRectF> frame = HistoryPopoverPlacement::frame(c.widget, c.rows, c.layout);
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryPopoverPlacementFrame,
    ::testing::Values(
        // Centred on the widget (midX 728), 8 above its top edge.
        PlacementCase{"AboveWithRoom", QRectF(700, 300, 56, 56), 1, screenWithTopBar(), QRectF(568, 364, 320, 125)},
        // 19 points free above the widget: below it, 8 under its lowest edge.
        PlacementCase{"BelowNearTheTop", QRectF(700, 800, 56, 56), 1, screenWithTopBar(), QRectF(568, 667, 320, 125)},
        // Exactly h + 8 free above: still above, then held 8 inside the top edge.
        PlacementCase{"AboveWithExactlyEnoughRoom", QRectF(700, 686, 56, 56), 1, screenWithTopBar(),
                      QRectF(568, 742, 320, 125)},
        // One point short of h + 8: below.
        PlacementCase{"BelowOnePointShort", QRectF(700, 687, 56, 56), 1, screenWithTopBar(),
                      QRectF(568, 554, 320, 125)},
        PlacementCase{"RightEdgeKeptInside", QRectF(1400, 300, 40, 40), 0, screenWithTopBar(),
                      QRectF(1440 - 320 - 8, 348, 320, 80)},
        PlacementCase{"LeftEdgeKeptInside", QRectF(0, 300, 40, 40), 0, screenWithTopBar(), QRectF(8, 348, 320, 80)},
        // Too short to fit above or below: held 8 above the visible frame's bottom.
        PlacementCase{"ShortScreenHeldAtTheBottom", QRectF(700, 200, 56, 56), 5,
                      screenWithVisibleFrame(QRectF(0, 0, 1440, 300)), QRectF(568, 8, 320, 397)},
        // A dock of 40 at the bottom: the visible frame does not start at y 0.
        PlacementCase{"VisibleFrameAboveADock", QRectF(100, 40, 56, 56), 0,
                      screenWithVisibleFrame(QRectF(0, 40, 1440, 835)), QRectF(8, 104, 320, 80)},
        // More rows than fit: sized at the maximum height.
        PlacementCase{"ManyRowsAtMaximumHeight", QRectF(700, 100, 56, 56), 9, screenWithTopBar(),
                      QRectF(568, 164, 320, 400)}),
    [](const ::testing::TestParamInfo<PlacementCase> &info) { return std::string(info.param.name); });

TEST(HistoryPopoverPlacement, NoMainScreenPlacesNothing)
{
    ScreenLayout none;
    EXPECT_FALSE(HistoryPopoverPlacement::frame(QRectF(0, 0, 56, 56), 1, none));
}

} // namespace
} // namespace talvenor
