#pragma once

#include "platform/ScreenLayout.h"

#include <QPointF>
#include <QRectF>

#include <optional>

namespace talvenor {

// Where the warm-up bubble goes under the status item, in the y-up screen space.
struct WarmUpHintPlacement {
    static constexpr double kPanelWidth = 208;
    static constexpr double kPanelHeight = 56;
    static constexpr double kScreenInset = 8;
    static constexpr double kAnchorGap = 6;
    static constexpr double kArrowInset = 16;

    QPointF origin;
    // The arrow tip's distance from the panel's left edge.
    double arrowX = 0;

    bool operator==(const WarmUpHintPlacement &) const = default;

    // Centred under the anchor on the screen whose frame meets it (else the main screen), kept
    // inside that screen's visible frame; none without any screen.
    static std::optional<WarmUpHintPlacement> compute(const QRectF &anchor, const ScreenLayout &layout);
};

} // namespace talvenor
