#include "app/WarmUpHintPlacement.h"

#include <algorithm>

namespace talvenor {

std::optional<WarmUpHintPlacement> WarmUpHintPlacement::compute(const QRectF &anchor, const ScreenLayout &layout)
{
    std::optional<ScreenFrames> screen;
    for (const ScreenFrames &candidate : layout.screens) {
        if (candidate.frame.intersects(anchor)) {
            screen = candidate;
            break;
        }
    }
    if (!screen)
        screen = layout.mainScreen;
    if (!screen)
        return std::nullopt;

    // In the y-up space QRectF::top() is the lowest edge and bottom() the highest.
    const QRectF visible = screen->visibleFrame;
    const double middle = anchor.center().x();
    double x = std::min(middle - kPanelWidth / 2, visible.right() - kPanelWidth - kScreenInset);
    x = std::max(x, visible.left() + kScreenInset);
    const double y = std::max(anchor.top() - kPanelHeight - kAnchorGap, visible.top() + kScreenInset);
    const double arrowX = std::clamp(middle - x, kArrowInset, kPanelWidth - kArrowInset);
    return WarmUpHintPlacement{{x, y}, arrowX};
}

} // namespace talvenor
