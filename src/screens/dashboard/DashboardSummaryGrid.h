#pragma once

#include <QLayout>
#include <QList>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

namespace talvenor {

// The arrangement of the summary: six tiles in two columns of three rows, and the seventh
// child alone in a third column at the grid's full height. Rows take the taller tile's height
// and are not stretched; the grid is as high as the taller of the tile block and the seventh
// child. Anything but seven children has no height and is not placed.
namespace dashboardSummaryGrid {

inline constexpr double kDefaultWidth = 600;
inline constexpr int kChildCount = 7;

// The height child `index` asks for when offered `width` and an open height.
using ChildHeight = std::function<double(int index, double width)>;

double columnWidth(double width, double spacing);
QSizeF size(std::optional<double> proposedWidth, int childCount, double spacing, const ChildHeight &height);
// Each child's frame in `rect`, in child order; empty unless there are seven children.
QList<QRectF> place(const QRectF &rect, int childCount, double spacing, const ChildHeight &height);

} // namespace dashboardSummaryGrid

// The layout of the summary grid over widgets. It reports each new width it lays out to
// `onWidthChanged` (the heat map's room depends on it).
class DashboardSummaryGrid : public QLayout {
    Q_OBJECT
public:
    explicit DashboardSummaryGrid(int spacing, QWidget *parent = nullptr);
    ~DashboardSummaryGrid() override;

    void setWidthObserver(std::function<void(int)> onWidthChanged);

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect &rect) override;

private:
    double childHeight(int index, double width) const;

    QList<QLayoutItem *> m_items;
    std::function<void(int)> m_onWidthChanged;
    std::optional<int> m_reportedWidth;
};

} // namespace talvenor
