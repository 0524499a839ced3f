#include "screens/history/HistoryPopoverPlacement.h"

#include <algorithm>

namespace talvenor {

double HistoryPopoverPlacement::height(int rowCount)
{
    const double natural = rowCount <= 0 ? kEmptyHeight : rowCount * kRowHeight + kChromeHeight;
    return std::min(natural, kMaxHeight);
}

std::optional<QRectF> HistoryPopoverPlacement::frame(const QRectF &widgetFrame, int rowCount,
                                                     const ScreenLayout &layout)
{
    if (!layout.mainScreen)
        return std::nullopt;
    const QRectF visible = layout.mainScreen->visibleFrame;
    const double h = height(rowCount);

    // The right-edge clamp runs first, so on a screen narrower than the popover the left
    // margin wins.
    double x = widgetFrame.center().x() - kWidth / 2;
    x = std::min(x, visible.right() - kWidth - kScreenMargin);
    x = std::max(x, visible.left() + kScreenMargin);

    // In the y-up space top() is the lowest edge and bottom() the highest.
    const double widgetMinY = widgetFrame.top();
    const double widgetMaxY = widgetFrame.bottom();
    const double screenMinY = visible.top();
    const double screenMaxY = visible.bottom();
    double y = screenMaxY - widgetMaxY >= h + kWidgetGap ? widgetMaxY + kWidgetGap : widgetMinY - h - kWidgetGap;
    y = std::min(y, screenMaxY - h - kScreenMargin);
    y = std::max(y, screenMinY + kScreenMargin);

    return QRectF(x, y, kWidth, h);
}

} // namespace talvenor
