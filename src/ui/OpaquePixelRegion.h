#pragma once

#include <QImage>
#include <QRegion>

namespace talvenor {

// Where an image is drawn: its pixels at least half covered (alpha of 128 or more), in the
// image's pixel coordinates. Half-covered edge pixels count so an outline keeps the drawing's size.
QRegion opaquePixelRegion(const QImage &image);

} // namespace talvenor
