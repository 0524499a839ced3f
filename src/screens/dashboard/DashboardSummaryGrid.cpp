/*
 * Works out the frames of the summary grid and applies them to layout items. The free functions do
 * the arithmetic and ask for heights through a callback, which the layout class answers from its
 * items. Measuring and placing thus follow the same steps, from the width to the column width to
 * the row heights, and setGeometry finally passes a changed width to the observer.
 */
#include "screens/dashboard/DashboardSummaryGrid.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace talvenor {

namespace dashboardSummaryGrid {

namespace {

std::array<double, 3> rowHeights(double column, const ChildHeight &height)
{
    std::array<double, 3> rows{};
    // Children 0 and 1 share the first row, 2 and 3 the second, 4 and 5 the third. Callers check
    // the child count first, so these indexes exist.
    for (int row = 0; row < 3; ++row)
        rows[row] = std::max(height(2 * row, column), height(2 * row + 1, column));
    return rows;
}

} // namespace

double columnWidth(double width, double spacing)
{
    // Three columns have two gaps between them: 600 wide with a spacing of 12 gives (600 - 24) / 3
    // = 192. A width smaller than the gaps gives 0, not a negative column.
    return std::max(0.0, (width - 2 * spacing) / 3);
}

QSizeF size(std::optional<double> proposedWidth, int childCount, double spacing, const ChildHeight &height)
{
    const double width = proposedWidth.value_or(kDefaultWidth);
    if (childCount != kChildCount)
        return {width, 0};
    const double column = columnWidth(width, spacing);
    const std::array<double, 3> rows = rowHeights(column, height);
    // Rows of 80, 90 and 80 with a spacing of 12 make 274. If the seventh child asks for 300, the
    // grid becomes 300 high.
    const double tiles = rows[0] + rows[1] + rows[2] + 2 * spacing;
    return {width, std::max(tiles, height(6, column))};
}

QList<QRectF> place(const QRectF &rect, int childCount, double spacing, const ChildHeight &height)
{
    QList<QRectF> frames;
    if (childCount != kChildCount)
        return frames;
    const double column = columnWidth(rect.width(), spacing);
    const std::array<double, 3> rows = rowHeights(column, height);
    double top = rect.top();
    for (int i = 0; i < 6; ++i) {
        const int row = i / 2;
        // Moves down only at the left tile of the second and third rows, so the right tile reuses
        // the same top.
        if (i % 2 == 0 && row > 0)
            top += rows[row - 1] + spacing;
        frames.append(QRectF(rect.left() + (i % 2) * (column + spacing), top, column, rows[row]));
    }
    // Takes the full height of the rectangle, even where the tile rows end higher up.
    frames.append(QRectF(rect.left() + 2 * (column + spacing), rect.top(), column, rect.height()));
    return frames;
}

} // namespace dashboardSummaryGrid

DashboardSummaryGrid::DashboardSummaryGrid(int spacing, QWidget *parent)
    : QLayout(parent)
{
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

DashboardSummaryGrid::~DashboardSummaryGrid()
{
    // The layout owns its items but not the widgets they wrap, which a widget item leaves alone
    // when deleted.
    qDeleteAll(m_items);
}

void DashboardSummaryGrid::setWidthObserver(std::function<void(int)> onWidthChanged)
{
    m_onWidthChanged = std::move(onWidthChanged);
}

void DashboardSummaryGrid::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *DashboardSummaryGrid::itemAt(int index) const
{
    // Gives null for an index out of range, which is how Qt's code finds the end of a layout.
    return m_items.value(index);
}

QLayoutItem *DashboardSummaryGrid::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    // The item leaves the list here, so the caller must delete it.
    return m_items.takeAt(index);
}

int DashboardSummaryGrid::count() const
{
    return int(m_items.size());
}

double DashboardSummaryGrid::childHeight(int index, double width) const
{
    QLayoutItem *item = m_items.value(index);
    // A hidden widget's item counts as empty: it asks for no height but still counts as a child
    // and keeps its place.
    if (!item || item->isEmpty())
        return 0;
    // Rounded down so that the height is not measured for more width than the column has: 192.67
    // is offered as 192.
    const int offered = int(std::floor(width));
    return item->hasHeightForWidth() ? item->heightForWidth(offered) : item->sizeHint().height();
}

QSize DashboardSummaryGrid::sizeHint() const
{
    const QSizeF size = dashboardSummaryGrid::size(std::nullopt, count(), spacing(),
                                                   [this](int i, double w) { return childHeight(i, w); });
    return size.toSize();
}

QSize DashboardSummaryGrid::minimumSize() const
{
    // Sets no minimum width, and takes the height needed at the default width.
    return QSize(0, heightForWidth(int(dashboardSummaryGrid::kDefaultWidth)));
}

bool DashboardSummaryGrid::hasHeightForWidth() const
{
    return true;
}

int DashboardSummaryGrid::heightForWidth(int width) const
{
    const QSizeF size = dashboardSummaryGrid::size(double(width), count(), spacing(),
                                                   [this](int i, double w) { return childHeight(i, w); });
    // Rounded up, since losing a fraction of a pixel could cut off the content.
    return int(std::ceil(size.height()));
}

Qt::Orientations DashboardSummaryGrid::expandingDirections() const
{
    return Qt::Horizontal;
}

void DashboardSummaryGrid::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QList<QRectF> frames = dashboardSummaryGrid::place(
        rect, count(), spacing(), [this](int i, double w) { return childHeight(i, w); });
    // With any count but seven there are no frames and the items stay where they were.
    for (int i = 0; i < frames.size(); ++i)
        m_items[i]->setGeometry(frames[i].toRect());
    // The first pass always reports, because an empty optional differs from every width. The new
    // width is stored before the call, so an observer that sets off another layout at the same
    // width is not called again.
    if (m_reportedWidth != rect.width()) {
        m_reportedWidth = rect.width();
        if (m_onWidthChanged)
            m_onWidthChanged(rect.width());
    }
}

} // namespace talvenor
