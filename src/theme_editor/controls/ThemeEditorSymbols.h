#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

// The small symbols the editor's controls draw themselves, as strokes in the given colour.
namespace talvenor::themeEditorSymbols {

// Two stacked chevrons, one up and one down, filling `rect`.
void paintUpDownChevron(QPainter &painter, const QRectF &rect, const QColor &color);
// A check mark filling `rect`.
void paintCheckmark(QPainter &painter, const QRectF &rect, const QColor &color, double lineWidth);
// A circled "i" filling `rect`.
void paintInfoCircle(QPainter &painter, const QRectF &rect, const QColor &color);

// One of the editor's own drawn symbols ("trash", "photo.badge.plus", "arrow.up.right",
// "cursorarrow.click", "doc.badge.plus", "folder", "square.and.arrow.up",
// "square.and.arrow.down") in `color`, sharp at one and two device pixels per point.
QIcon icon(const QString &name, const QColor &color);

} // namespace talvenor::themeEditorSymbols
