/*
 * Checks how a grid of seven children is measured and placed: six tiles in two columns of three
 * rows, and a seventh child filling the third column. The functions size, columnWidth and place
 * are called first, with heights supplied by a callback, so they need no widgets. The last test
 * drives the real layout through setGeometry and repeats the arithmetic with widgets.
 */
#include "screens/dashboard/DashboardSummaryGrid.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// Tiles of the given heights, then the seventh child.
dashboardSummaryGrid::ChildHeight heightsOf(QList<double> heights)
{
    // The list is captured by copy, so the callback stays valid after this function returns.
    // QList::value gives 0 for an index past the end, which covers an eighth child.
    return [heights](int index, double) { return heights.value(index); };
}

TEST(DashboardSummaryGridGeometry, SizeFollowsTheTallerOfTileRowsAndSeventhChild)
{
    using namespace dashboardSummaryGrid;
    const auto tiles = heightsOf({100, 120, 90, 90, 80, 110, 200});
    // Rows of 120, 90 and 110 with two gaps: 344, taller than the seventh child.
    EXPECT_EQ(size(std::nullopt, 7, 12, tiles), QSizeF(600, 344));
    EXPECT_EQ(size(900.0, 7, 12, tiles), QSizeF(900, 344));
    // A taller seventh child sets the height.
    EXPECT_EQ(size(600.0, 7, 12, heightsOf({10, 10, 10, 10, 10, 10, 400})), QSizeF(600, 400));
    // Anything but seven children has no height.
    EXPECT_EQ(size(600.0, 6, 12, tiles), QSizeF(600, 0));
    EXPECT_EQ(size(std::nullopt, 8, 12, tiles), QSizeF(600, 0));
}

TEST(DashboardSummaryGridGeometry, ChildrenAreAskedAtTheColumnWidth)
{
    using namespace dashboardSummaryGrid;
    QList<double> offered;
    const ChildHeight recording = [&offered](int, double width) {
        offered.append(width);
        return 10.0;
    };
    size(624.0, 7, 12, recording);
    // Without this the loop below would pass even if no child was asked. The expected width is
    // (624 - 2 * 12) / 3 = 200.
    ASSERT_FALSE(offered.isEmpty());
    for (double width : offered)
        EXPECT_EQ(width, 200);
    // Two gaps of 12 take 24: a width of 20 would leave -4 and is held at 0, while 27 leaves 3,
    // one for each column.
    EXPECT_EQ(columnWidth(20, 12), 0);
    EXPECT_EQ(columnWidth(24, 12), 0);
    EXPECT_EQ(columnWidth(27, 12), 1);
}

TEST(DashboardSummaryGridGeometry, PlacesSixTilesInTwoColumnsAndTheSeventhAtFullHeight)
{
    using namespace dashboardSummaryGrid;
    const QList<QRectF> frames = place(QRectF(10, 20, 624, 500), 7, 12, heightsOf({100, 120, 90, 90, 80, 110, 200}));
    ASSERT_EQ(frames.size(), 7);
    // Columns start at 10, 222 and 434, a width of 200 and a gap of 12 apart. Rows start at 20, 20
    // + 120 + 12 = 152 and 152 + 90 + 12 = 254.
    EXPECT_EQ(frames[0], QRectF(10, 20, 200, 120));
    EXPECT_EQ(frames[1], QRectF(222, 20, 200, 120)); // the row takes its taller tile's height
    EXPECT_EQ(frames[2], QRectF(10, 152, 200, 90));
    EXPECT_EQ(frames[3], QRectF(222, 152, 200, 90));
    EXPECT_EQ(frames[4], QRectF(10, 254, 200, 110));
    EXPECT_EQ(frames[5], QRectF(222, 254, 200, 110));
    EXPECT_EQ(frames[6], QRectF(434, 20, 200, 500)); // not stretched rows: the space under row 3 stays empty
    EXPECT_TRUE(place(QRectF(0, 0, 600, 300), 3, 12, heightsOf({1, 1, 1})).isEmpty());
    const QList<QRectF> narrow = place(QRectF(0, 0, 20, 300), 7, 12, heightsOf({1, 1, 1, 1, 1, 1, 1}));
    ASSERT_EQ(narrow.size(), 7);
    for (const QRectF &frame : narrow)
        EXPECT_EQ(frame.width(), 0);
}

TEST(DashboardSummaryGridLayout, LaysOutWidgetsAndReportsEachNewWidth)
{
    QWidget host;
    auto *grid = new DashboardSummaryGrid(12, &host);
    QList<QWidget *> children;
    for (int i = 0; i < 7; ++i) {
        auto *child = new QWidget;
        if (i == 6)
            child->setMinimumHeight(300); // the heat map grows to the grid's height
        else
            child->setFixedHeight(50 + 10 * i);
        children.append(child);
        grid->addWidget(child);
    }
    QList<int> widths;
    grid->setWidthObserver([&widths](int width) { widths.append(width); });
    // Three calls but two reports: the repeated width of 624 must not reach the observer again.
    grid->setGeometry(QRect(0, 0, 624, 400));
    grid->setGeometry(QRect(0, 0, 624, 400));
    grid->setGeometry(QRect(0, 0, 312, 400));
    EXPECT_EQ(widths, (QList<int>{624, 312}));
    EXPECT_EQ(children[1]->height(), 60);
    EXPECT_EQ(children[6]->geometry().topLeft(), QPoint(2 * (96 + 12), 0));
    // The rows are 60, 80 and 100 high, 264 with the gaps, so the seventh child's minimum of 300
    // decides.
    EXPECT_EQ(grid->heightForWidth(624), 300);
}

} // namespace
