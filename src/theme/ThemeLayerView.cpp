#include "theme/ThemeLayerView.h"

#include "theme/ThemeImageBytesMemo.h"
#include "theme/ThemeImageRefinement.h"
#include "theme/ThemeShapeCoverage.h"
#include "theme/ThemeTokenResolution.h"

#include <QCache>
#include <QHash>
#include <QMutex>
#include <QPainter>

namespace talvenor {

namespace {


// Decoded pixels of the images drawn lately, costed by their bytes. Unbounded, every image any
// theme had drawn stayed decoded for the rest of the run (an open gallery of heavy themes kept
// hundreds of megabytes after it closed); this holds what the gallery's cards draw at once.
constexpr qsizetype kDecodedCacheBytes = qsizetype(96) << 20;

// The pixels with the bytes they came from, which keep the entry's key valid.
struct DecodedImage {
    QByteArray bytes;
    QImage image;
};

struct DecodedImages {
    QMutex mutex;
    QCache<QString, DecodedImage> cache{kDecodedCacheBytes}; // guarded by mutex
};

DecodedImages &decodedImages()
{
    static DecodedImages *shared = new DecodedImages; // outlives the workers, see themeBackgroundWork
    return *shared;
}

} // namespace

QString themeImageBytesKey(const QByteArray &data)
{
    // A copy shares the buffer (raw bytes stay raw); data_ptr() has no const form.
    if (QByteArray shared = data; shared.data_ptr().isMutable())
        return u'@' + QString::number(quintptr(data.constData()), 16) + u'-' + QString::number(data.size());
    return QString::number(data.size()) + u'-' + QString::number(qHash(data));
}

bool themeHasDecodedImage(const QByteArray &data)
{
    DecodedImages &shared = decodedImages();
    const QString key = themeImageBytesKey(data);
    const QMutexLocker lock(&shared.mutex);
    return shared.cache.contains(key);
}

QImage themeDecodedImage(const QByteArray &data)
{
    DecodedImages &shared = decodedImages();
    QMutex &mutex = shared.mutex;
    QCache<QString, DecodedImage> &decoded = shared.cache;
    const QString key = themeImageBytesKey(data);
    {
        const QMutexLocker lock(&mutex);
        if (const DecodedImage *entry = decoded.object(key))
            return entry->image;
    }
    QImage image = QImage::fromData(data);
    if (image.isNull())
        return image;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QMutexLocker lock(&mutex);
    decoded.insert(key, new DecodedImage{data, image}, image.sizeInBytes());
    return image;
}

// QPainter's own clip paths are not antialiased, so the group is drawn into a layer of its own
// and cut there.
void themePaintClipped(QPainter &painter, const QPainterPath &shape, const std::function<void(QPainter &)> &draw)
{
    const QRect bounds = painter.transform().mapRect(shape.boundingRect()).adjusted(-1, -1, 1, 1).toAlignedRect();
    if (bounds.isEmpty())
        return;
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    QImage layer(bounds.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        layerPainter.setRenderHints(painter.renderHints());
        layerPainter.translate(-bounds.topLeft());
        layerPainter.setTransform(painter.transform(), true);
        draw(layerPainter);
    }
    // The layer's pixels sit on the device's whole pixels unless the scale is fractional.
    const QPointF layerOrigin = QPointF(bounds.topLeft()) * ratio;
    if (layerOrigin == layerOrigin.toPoint()) {
        themeShapeCoverage::cut(layer, layerOrigin.toPoint(), themeShapeCoverage::toPixels(painter).map(shape));
    } else {
        QPainter layerPainter(&layer);
        layerPainter.translate(-bounds.topLeft());
        layerPainter.setTransform(painter.transform(), true);
        // Composition only touches what a path covers, so the outside of the shape is cleared
        // rather than the inside kept.
        QPainterPath outside;
        outside.addRect(painter.transform().inverted().mapRect(QRectF(bounds)));
        outside.addPath(shape);
        outside.setFillRule(Qt::OddEvenFill);
        layerPainter.setCompositionMode(QPainter::CompositionMode_Clear);
        layerPainter.setRenderHint(QPainter::Antialiasing);
        layerPainter.setPen(Qt::NoPen);
        layerPainter.setBrush(Qt::black);
        layerPainter.drawPath(outside);
    }
    painter.save();
    painter.resetTransform();
    painter.drawImage(bounds.topLeft(), layer);
    painter.restore();
}


std::optional<QImage> ThemeLayerView::usableImage() const
{
    if (source.kind != ThemeLayerKind::image || !imageData || !themeImagePixelSize(*imageData))
        return std::nullopt;
    QImage image = themeDecodedImage(*imageData);
    if (image.isNull())
        return std::nullopt;
    return image;
}

QRectF ThemeLayerView::imageFrame(const QRectF &area, QSizeF pixelSize) const
{
    const QSizeF drawn = pixelSize * source.scale;
    const QPointF centre = area.center() + QPointF(source.offset.x, source.offset.y);
    return {centre.x() - drawn.width() / 2, centre.y() - drawn.height() / 2, drawn.width(), drawn.height()};
}

void ThemeLayerView::paint(QPainter &painter, const QRectF &area) const
{
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (const std::optional<QImage> image = usableImage()) {
        const QRectF frame = imageFrame(area, QSizeF(image->size()));
        // The resampled copy once it exists; until then the decoded pixels.
        const double displayScale = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
        const QImage shown =
            themeImageRefinement::cachedRefinedImage(*imageData, source.scale, displayScale).value_or(*image);
        const auto drawImage = [&](QPainter &target) { target.drawImage(frame, shown); };
        if (source.clipsToShape)
            themePaintClipped(painter, fallbackShape, drawImage);
        else
            drawImage(painter);
    } else if (source.fill) {
        themeShapeCoverage::fill(painter, fallbackShape, themeColor::toQColor(themeColor::entryValue(palette, *source.fill)));
    }
    painter.restore();
}

} // namespace talvenor
