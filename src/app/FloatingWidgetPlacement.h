#pragma once

#include "platform/ScreenLayout.h"

#include <QPointF>
#include <QSizeF>

#include <optional>

namespace talvenor {

// Where the floating widget may stand, in the y-up screen space.
namespace floatingWidgetPlacement {

inline constexpr double kEdgeMargin = 60;
// Below this squared distance (a movement under 3 points) a press is still a click.
inline constexpr double kDragThresholdSquared = 9;

// The origin that keeps a panel of `size` wholly inside `visibleFrame`.
QPointF clamped(const QPointF &origin, const QSizeF &size, const QRectF &visibleFrame);
// 60 points from the right and bottom edges of the main screen's visible frame.
std::optional<QPointF> defaultOrigin(const QSizeF &size, const ScreenLayout &layout);
// A stored origin brought back onto the screens as they are now: clamped into the screen it
// overlaps most (the main screen when it overlaps none). Without screens it stays as stored.
QPointF restored(const QPointF &stored, const QSizeF &size, const ScreenLayout &layout);

} // namespace floatingWidgetPlacement

} // namespace talvenor
