#include "theme/ThemeShapeCoverage.h"

#include <QMutex>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>

namespace talvenor::themeShapeCoverage {

namespace {

// Eight capsules and four result panels of one editor, each with an outline and a border band,
// and a gallery's cards beside them. A shape costs its mask and its tinted copy: about 200 KB
// for a capsule, 1.4 MB for a result panel on a double-density screen.
constexpr std::size_t kKeptShapes = 64;
constexpr qsizetype kKeptBytes = qsizetype(24) << 20;

// Each channel of a premultiplied pixel times alpha / 255, rounded as Qt's own blending rounds.
uint scaledPixel(uint pixel, uint alpha)
{
    uint redBlue = (pixel & 0xff00ff) * alpha;
    redBlue = ((redBlue + ((redBlue >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint alphaGreen = ((pixel >> 8) & 0xff00ff) * alpha;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return alphaGreen | redBlue;
}

// One shape, wherever on the device it is drawn.
struct Coverage {
    // In device pixels, relative to the whole pixel at or above and left of the shape.
    QPainterPath shape;
    QImage mask; // Format_Alpha8
    QColor tint;
    qreal tintRatio = 0;
    QImage tinted;
};

struct KeptShapes {
    QMutex mutex;
    std::list<std::shared_ptr<Coverage>> lately; // most recent first, guarded by mutex
};

KeptShapes &keptShapes()
{
    static KeptShapes shared;
    return shared;
}

// Lets go of the shapes drawn longest ago beyond the count and the bytes kept; the caller holds
// the mutex. A shape in use stays alive with its user.
void trim(KeptShapes &kept)
{
    qsizetype bytes = 0;
    for (const std::shared_ptr<Coverage> &coverage : kept.lately)
        bytes += coverage->mask.sizeInBytes() + coverage->tinted.sizeInBytes();
    while (kept.lately.size() > 1 && (kept.lately.size() > kKeptShapes || bytes > kKeptBytes)) {
        const Coverage &last = *kept.lately.back();
        bytes -= last.mask.sizeInBytes() + last.tinted.sizeInBytes();
        kept.lately.pop_back();
    }
}

struct PlacedCoverage {
    std::shared_ptr<Coverage> coverage;
    // The device pixel of the mask's top left pixel.
    QPoint origin;
};

std::shared_ptr<Coverage> rasterised(QPainterPath shape)
{
    auto coverage = std::make_shared<Coverage>();
    const QRectF bounds = shape.boundingRect();
    const QSize size(int(std::ceil(bounds.right())) + 1, int(std::ceil(bounds.bottom())) + 1);
    coverage->mask = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_Alpha8);
    coverage->mask.fill(0);
    {
        QPainter painter(&coverage->mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawPath(shape);
    }
    coverage->shape = std::move(shape);
    return coverage;
}

// The kept coverage of a shape given in device pixels, rasterised when it is not kept yet.
PlacedCoverage coverageOf(const QPainterPath &deviceShape)
{
    const QRectF bounds = deviceShape.boundingRect();
    const QPoint origin(int(std::floor(bounds.left())), int(std::floor(bounds.top())));
    QPainterPath shape = deviceShape.translated(-QPointF(origin));
    KeptShapes &kept = keptShapes();
    {
        const QMutexLocker lock(&kept.mutex);
        for (auto it = kept.lately.begin(); it != kept.lately.end(); ++it) {
            if ((*it)->shape == shape) {
                kept.lately.splice(kept.lately.begin(), kept.lately, it);
                return {kept.lately.front(), origin};
            }
        }
    }
    std::shared_ptr<Coverage> made = rasterised(std::move(shape));
    const QMutexLocker lock(&kept.mutex);
    kept.lately.push_front(made);
    trim(kept);
    return {std::move(made), origin};
}

QImage tinted(const Coverage &coverage, const QColor &color)
{
    const uint premultiplied = qPremultiply(color.rgba());
    QImage image(coverage.mask.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        const uchar *alpha = coverage.mask.constScanLine(y);
        auto *line = reinterpret_cast<uint *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = alpha[x] == 255 ? premultiplied : scaledPixel(premultiplied, alpha[x]);
    }
    return image;
}

} // namespace

QTransform toPixels(const QPainter &painter)
{
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    return painter.transform() * QTransform::fromScale(ratio, ratio);
}

void fill(QPainter &painter, const QPainterPath &shape, const QColor &color)
{
    if (!color.isValid() || color.alpha() == 0 || shape.isEmpty())
        return;
    if (painter.device() == nullptr || painter.compositionMode() != QPainter::CompositionMode_SourceOver
        || !painter.testRenderHint(QPainter::Antialiasing) || painter.combinedTransform() != painter.transform()) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(shape);
        painter.restore();
        return;
    }
    const qreal ratio = painter.device()->devicePixelRatioF();
    const auto [coverage, origin] = coverageOf(toPixels(painter).map(shape));
    QImage image;
    {
        const QMutexLocker lock(&keptShapes().mutex);
        image = coverage->tinted;
        if (coverage->tint != color || coverage->tintRatio != ratio)
            image = QImage();
    }
    if (image.isNull()) {
        image = tinted(*coverage, color);
        image.setDevicePixelRatio(ratio);
        const QMutexLocker lock(&keptShapes().mutex);
        coverage->tint = color;
        coverage->tintRatio = ratio;
        coverage->tinted = image;
        trim(keptShapes());
    }
    painter.save();
    painter.resetTransform();
    painter.drawImage(QPointF(origin) / ratio, image);
    painter.restore();
}

void cut(QImage &layer, QPoint layerOrigin, const QPainterPath &deviceShape)
{
    Q_ASSERT(layer.format() == QImage::Format_ARGB32_Premultiplied);
    const auto [coverage, origin] = coverageOf(deviceShape);
    const QImage &mask = coverage->mask;
    const QPoint shift = layerOrigin - origin;
    for (int y = 0; y < layer.height(); ++y) {
        auto *line = reinterpret_cast<uint *>(layer.scanLine(y));
        const int maskY = y + shift.y();
        if (maskY < 0 || maskY >= mask.height()) {
            std::fill(line, line + layer.width(), 0u);
            continue;
        }
        // The layer's columns that the mask spans; nothing is kept left and right of them.
        const int first = std::clamp(-shift.x(), 0, layer.width());
        const int last = std::clamp(mask.width() - shift.x(), first, layer.width());
        std::fill(line, line + first, 0u);
        std::fill(line + last, line + layer.width(), 0u);
        const uchar *alpha = mask.constScanLine(maskY);
        for (int x = first; x < last; ++x) {
            const uint inside = alpha[x + shift.x()];
            if (inside != 255)
                line[x] = inside == 0 ? 0 : scaledPixel(line[x], inside);
        }
    }
}

} // namespace talvenor::themeShapeCoverage
