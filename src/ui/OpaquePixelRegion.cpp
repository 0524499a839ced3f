/*
 * Builds a region row by row from horizontal runs of sufficiently opaque pixels, one rectangle per
 * run instead of one per pixel.
 */
#include "ui/OpaquePixelRegion.h"

namespace talvenor {

QRegion opaquePixelRegion(const QImage &image)
{
    // Gives 32-bit pixels that can be read as QRgb.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    QRegion opaque;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        int runStart = -1;
        // Goes one step past the row, where isOpaque is false, so a run touching the right edge is
        // closed too.
        for (int x = 0; x <= pixels.width(); ++x) {
            const bool isOpaque = x < pixels.width() && qAlpha(line[x]) >= 128;
            if (isOpaque && runStart < 0)
                runStart = x;
            if (!isOpaque && runStart >= 0) {
                opaque += QRect(runStart, y, x - runStart, 1);
                runStart = -1;
            }
        }
    }
    return opaque;
}

} // namespace talvenor
