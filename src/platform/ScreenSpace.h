#pragma once

#include <QPointF>
#include <QRectF>

namespace talvenor {

// The two ways of measuring the desktop. The placement rules of the floating panels are written
// for a y-up space whose origin is the bottom-left corner of the primary screen (the space in
// which stored widget positions live); Qt measures y downwards from the top of the virtual
// desktop. Every conversion between the two goes through here. A rectangle's `y()` in the
// y-up space is its lowest edge, so its origin is its bottom-left corner.
class ScreenSpace {
public:
    // `primaryBottomEdge`: the y (Qt, downwards) just below the primary screen's last row.
    constexpr ScreenSpace() = default;
    explicit constexpr ScreenSpace(double primaryBottomEdge)
        : m_primaryBottomEdge(primaryBottomEdge)
    {
    }

    static ScreenSpace forPrimaryScreen(const QRectF &primaryGeometry)
    {
        return ScreenSpace(primaryGeometry.y() + primaryGeometry.height());
    }

    // The mapping is its own inverse: y' = bottom - y - height.
    QRectF toQt(const QRectF &yUp) const { return flipped(yUp); }
    QRectF fromQt(const QRectF &qt) const { return flipped(qt); }
    QPointF pointToQt(const QPointF &yUp) const { return {yUp.x(), m_primaryBottomEdge - yUp.y()}; }
    QPointF pointFromQt(const QPointF &qt) const { return {qt.x(), m_primaryBottomEdge - qt.y()}; }

    double primaryBottomEdge() const { return m_primaryBottomEdge; }

private:
    QRectF flipped(const QRectF &rect) const
    {
        return {rect.x(), m_primaryBottomEdge - rect.y() - rect.height(), rect.width(), rect.height()};
    }

    double m_primaryBottomEdge = 0;
};

} // namespace talvenor
