#pragma once

#include "platform/ScreenLayout.h"

#include <QRectF>

#include <optional>

namespace talvenor {

// Where the history popover goes: its size from the number of rows, and its frame beside the
// floating widget on the main screen. Everything is in the y-up screen space
// (platform/ScreenSpace.h), so "above" means a larger y.
struct HistoryPopoverPlacement {
    static constexpr double kWidth = 320;
    static constexpr double kMaxHeight = 400;
    static constexpr double kEmptyHeight = 80;
    static constexpr double kRowHeight = 68;
    // The vertical padding of the list (8 above, 8 below) and the view-all bar with its divider.
    static constexpr double kChromeHeight = 16 + 41;
    static constexpr double kScreenMargin = 8;
    static constexpr double kWidgetGap = 8;

    static double height(int rowCount);

    // The popover's frame for `rowCount` rows beside `widgetFrame`; none without a main screen.
    static std::optional<QRectF> frame(const QRectF &widgetFrame, int rowCount, const ScreenLayout &layout);
};

} // namespace talvenor
