/*
 * Resamples theme images to their on-screen pixel size with a Lanczos filter and keeps the results
 * in a shared cache. A request first looks in the cache; on a miss it decodes the bytes, works out
 * the target size, filters along each row and then down each column, and stores the outcome. The
 * filtering touches no shared state, so it runs without the lock. The cache is shared between
 * threads, and both the lookup and the insert hold its mutex.
 */
#include "theme/ThemeImageRefinement.h"

#include "theme/ThemeLayerView.h"

#include <QCache>
#include <QHash>
#include <QMutex>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace talvenor::themeImageRefinement {

namespace {

constexpr int kLobes = 3;
// The limit is compared with the costs given to insert(), which refinedImage counts as four bytes
// per pixel.
constexpr qsizetype kRefinedCacheBytes = 0x6000000;

// Gives sinc(x) times sinc(x / 3). At x = 0.5 the weight is about 0.61, at x = 1.5 about -0.14;
// the negative lobes sharpen edges but can push sums out of range.
double lanczosWeight(double x)
{
    // The formula below would divide zero by zero here; its limit is 1.
    if (x == 0)
        return 1;
    if (std::abs(x) >= kLobes)
        return 0;
    const double pix = std::numbers::pi * x;
    return kLobes * std::sin(pix) * std::sin(pix / kLobes) / (pix * pix);
}

// For each output position along one axis: the first source index and the normalised weights.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// Both lengths must be positive. Going from 100 to 50 pixels, ratio and support are 2; output 10
// has its centre at 20.5 and reads sources 15 to 26, twelve taps.
std::vector<Taps> tapsFor(int sourceLength, int targetLength)
{
    const double ratio = static_cast<double>(sourceLength) / targetLength;
    // Shrinking widens the kernel so every source pixel contributes.
    const double support = std::max(1.0, ratio);
    std::vector<Taps> taps(static_cast<std::size_t>(targetLength));
    for (int i = 0; i < targetLength; ++i) {
        // The halves align pixel centres rather than corners; without them the image would shift
        // when its size changes.
        const double centre = (i + 0.5) * ratio - 0.5;
        // The +1 here and the -1 below leave out positions exactly on the kernel's edge, where the
        // weight is zero. Clamping to the source drops taps near the borders.
        const int first = std::max(0, static_cast<int>(std::floor(centre - kLobes * support)) + 1);
        const int last = std::min(sourceLength - 1, static_cast<int>(std::ceil(centre + kLobes * support)) - 1);
        Taps &tap = taps[static_cast<std::size_t>(i)];
        tap.first = first;
        double total = 0;
        for (int s = first; s <= last; ++s) {
            const double weight = lanczosWeight((s - centre) / support);
            tap.weights.push_back(static_cast<float>(weight));
            total += weight;
        }
        // Dividing by the sum makes the weights add up to 1, so flat areas keep their colour even
        // where the border cut taps off.
        if (total != 0) {
            for (float &weight : tap.weights)
                weight = static_cast<float>(weight / total);
        }
    }
    return taps;
}

QString refinedImageKey(const QByteArray &data, double scale, double displayScale)
{
    return themeImageBytesKey(data) + u'-' + QString::number(scale) + u'-' + QString::number(displayScale);
}

// The resampled pixels with the bytes they came from, which keep the entry's key valid.
struct RefinedImage {
    QByteArray bytes;
    QImage image;
};

// Both outlive the workers, see themeBackgroundWork.
QMutex &refinedCacheMutex()
{
    static QMutex *mutex = new QMutex;
    return *mutex;
}

QCache<QString, RefinedImage> &refinedCache()
{
    static auto *cache = new QCache<QString, RefinedImage>(kRefinedCacheBytes);
    return *cache;
}

} // namespace

QImage lanczosResampled(const QImage &source, QSize size)
{
    // An empty size has a side of zero or less, which tapsFor could not divide by.
    if (source.isNull() || size.isEmpty())
        return {};
    // This format lets scan lines be read as QRgb, and premultiplied colour keeps transparent
    // pixels from bleeding into their neighbours.
    const QImage input = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int inWidth = input.width();
    const int inHeight = input.height();
    const std::vector<Taps> across = tapsFor(inWidth, size.width());
    const std::vector<Taps> down = tapsFor(inHeight, size.height());

    // Horizontal pass into floats, then vertical pass into the result.
    std::vector<float> rows(static_cast<std::size_t>(inHeight) * size.width() * 4);
    for (int y = 0; y < inHeight; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(input.constScanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const Taps &tap = across[static_cast<std::size_t>(x)];
            float channels[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                const QRgb pixel = line[tap.first + static_cast<int>(k)];
                const float weight = tap.weights[k];
                channels[0] += weight * static_cast<float>(qAlpha(pixel));
                channels[1] += weight * static_cast<float>(qRed(pixel));
                channels[2] += weight * static_cast<float>(qGreen(pixel));
                channels[3] += weight * static_cast<float>(qBlue(pixel));
            }
            std::copy(channels, channels + 4, rows.begin() + (static_cast<std::ptrdiff_t>(y) * size.width() + x) * 4);
        }
    }
    QImage output(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        const Taps &tap = down[static_cast<std::size_t>(y)];
        auto *line = reinterpret_cast<QRgb *>(output.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            float channels[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                const float *pixel =
                    &rows[(static_cast<std::size_t>(tap.first + static_cast<int>(k)) * size.width() + x) * 4];
                for (int c = 0; c < 4; ++c)
                    channels[c] += tap.weights[k] * pixel[c];
            }
            // Lanczos rings below zero and past full; a premultiplied colour never exceeds its alpha.
            const int alpha = std::clamp(static_cast<int>(std::lround(channels[0])), 0, 255);
            // For example, alpha 127.6 becomes 128, and a red of 130.2 is then cut to 128.
            const auto colour = [&](float value) { return std::clamp(static_cast<int>(std::lround(value)), 0, alpha); };
            line[x] = qRgba(colour(channels[1]), colour(channels[2]), colour(channels[3]), alpha);
        }
    }
    return output;
}

std::optional<QImage> cachedRefinedImage(const QByteArray &data, double scale, double displayScale)
{
    // Reading needs the lock too, because object() updates the cache's usage order and its pointer
    // is valid only until the entry is evicted. The QImage returned is a shared copy that survives
    // eviction.
    const QMutexLocker lock(&refinedCacheMutex());
    if (const RefinedImage *entry = refinedCache().object(refinedImageKey(data, scale, displayScale)))
        return entry->image;
    return std::nullopt;
}

// The lock is not held between lookup and insert, so two threads missing the same key may both
// resample; the later insert replaces the earlier entry.
std::optional<QImage> refinedImage(const QByteArray &data, double scale, double displayScale)
{
    if (std::optional<QImage> cached = cachedRefinedImage(data, scale, displayScale))
        return cached;
    const QImage decoded = themeDecodedImage(data);
    const float factor = static_cast<float>(scale * displayScale);
    // Written as a negation so that a NaN factor is rejected as well.
    if (decoded.isNull() || !(factor > 0))
        return std::nullopt;
    // A 101 by 50 image at scale 0.5 and display scale 1.5 becomes 76 by 38. Very small results
    // are raised to one pixel.
    const QSize size(std::max(1, static_cast<int>(std::lround(decoded.width() * factor))),
                     std::max(1, static_cast<int>(std::lround(decoded.height() * factor))));
    const QImage refined = lanczosResampled(decoded, size);
    const qsizetype cost = std::max<qsizetype>(1, qsizetype(size.width()) * size.height() * 4);
    const QMutexLocker lock(&refinedCacheMutex());
    // The cache takes ownership of the entry and evicts the least recently used ones to make room.
    // An entry costing more than the whole limit is deleted at once, yet the caller still gets its
    // image.
    refinedCache().insert(refinedImageKey(data, scale, displayScale), new RefinedImage{data, refined}, cost);
    return refined;
}

} // namespace talvenor::themeImageRefinement
