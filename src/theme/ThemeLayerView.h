#pragma once

#include "theme/ThemeTokens.h"

#include <QByteArray>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include <functional>
#include <optional>

class QPainter;

namespace talvenor {

// One layer of a themed surface: a fill of a theme colour in the given shape, or an image drawn
// one source pixel per point times its scale, centred in the area and then offset, optionally cut
// to the shape. An image layer whose bytes are missing or unreadable draws its fill instead.
struct ThemeLayerView {
    ThemeLayerSource source;
    std::optional<QByteArray> imageData;
    // In the coordinates of the area the layer is painted into.
    QPainterPath fallbackShape;
    ThemeColorPalette palette;

    // The image when this layer shows one; decoded once per content while it is among the
    // images drawn lately (themeDecodedImage).
    std::optional<QImage> usableImage() const;
    // Where the image goes in `area` (it may reach beyond it).
    QRectF imageFrame(const QRectF &area, QSizeF pixelSize) const;
    // Draws the copy resampled for the painter's pixel density when one has been made.
    // The image selection handles of the theme editor belong here; until the editor exists
    // outside its previews there is nothing to attach, so painting adds no overlay.
    void paint(QPainter &painter, const QRectF &area) const;
};

// Decodes image bytes through the process-wide cache of the images decoded lately, at most
// 96 MiB of pixels (a null image when they do not decode).
QImage themeDecodedImage(const QByteArray &data);
// Whether those bytes' pixels are in that cache now, without decoding them.
bool themeHasDecodedImage(const QByteArray &data);
// How the image caches name image bytes: by the buffer's address and length, without reading
// the bytes (hashing megabytes on every paint of every layer cost tens of milliseconds a frame).
// That name holds only while the buffer lives and stays unchanged, so a cache keyed by it keeps a
// copy of the array with its entry: a shared buffer is never written (a write detaches first).
// Bytes the array does not own (fromRawData) may change under it and are named by their hash.
QString themeImageBytesKey(const QByteArray &data);

// Draws `draw` as one group cut to `shape` (in the painter's coordinates) with antialiased edges.
void themePaintClipped(QPainter &painter, const QPainterPath &shape, const std::function<void(QPainter &)> &draw);

} // namespace talvenor
