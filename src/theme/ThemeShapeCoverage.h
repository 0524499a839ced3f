#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPoint>
#include <QTransform>

class QPainter;

namespace talvenor {

// Antialiased fills and cuts of the rounded shapes every themed surface draws, from the shape's
// coverage kept once per shape in device pixels. Rasterising such a shape again on each frame of
// an editor drag (eight capsules, each with its outline and border band) cost more than the rest
// of the drawing, most of it in Qt handing the blending of tall shapes to its worker threads and
// waiting for them. A shape met again is drawn as a copy of pixels already tinted in its colour,
// and a new colour only tints the kept coverage. The process keeps the shapes drawn lately.
// Any thread.
namespace themeShapeCoverage {

// The painter's own coordinates to the pixels of its device. A widget's painter draws into the
// window's buffer at the widget's place there, which this leaves out, as a painter without a
// transform does.
QTransform toPixels(const QPainter &painter);

// Fills `shape`, in the painter's coordinates, with `color` as an antialiased drawPath would.
// Painters that do not simply draw over (another composition mode, no antialiasing, a window
// and viewport of their own) draw the path themselves.
void fill(QPainter &painter, const QPainterPath &shape, const QColor &color);

// Keeps of `layer` only what lies inside `deviceShape`, with the shape's antialiased edge; both
// in device pixels (toPixels), the layer's top left pixel at `layerOrigin`.
void cut(QImage &layer, QPoint layerOrigin, const QPainterPath &deviceShape);

} // namespace themeShapeCoverage

} // namespace talvenor
