#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The small symbols the editor's controls draw themselves, as strokes in the given colour.
namespace talvenor::themeEditorSymbols {

// Two stacked chevrons, one up and one down, filling `rect`.
void paintUpDownChevron(QPainter &painter, const QRectF &rect, const QColor &color);
// A check mark filling `rect`.
void paintCheckmark(QPainter &painter, const QRectF &rect, const QColor &color, double lineWidth);
// A circled "i" filling `rect`.
void paintInfoCircle(QPainter &painter, const QRectF &rect, const QColor &color);

} // namespace talvenor::themeEditorSymbols
