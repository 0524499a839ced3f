#pragma once

#include <QColor>
#include <QHash>
#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace talvenor::testing {

// How many pixels of `image` the predicate accepts; it is called with each pixel's QColor.
template<typename Accepts>
int countPixelsWhere(const QImage &image, Accepts accepts)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += accepts(image.pixelColor(x, y)) ? 1 : 0;
    }
    return count;
}

// Whether red, green and blue are each within `tolerance` of `wanted`'s (alpha is not compared).
inline bool isColourNear(QColor pixel, QColor wanted, int tolerance)
{
    return std::abs(pixel.red() - wanted.red()) <= tolerance && std::abs(pixel.green() - wanted.green()) <= tolerance
        && std::abs(pixel.blue() - wanted.blue()) <= tolerance;
}

// How many pixels of `image` show each colour.
inline QHash<QRgb, int> colourCounts(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    }
    return counts;
}

// The colour the most pixels show: what a control drawn with a flat fill, or none, stands on.
inline QRgb commonestColour(const QHash<QRgb, int> &counts)
{
    QRgb commonest = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(commonest))
            commonest = it.key();
    }
    return commonest;
}

inline int pixelsNear(const QImage &image, QColor wanted, int tolerance)
{
    return countPixelsWhere(image, [&](QColor pixel) { return isColourNear(pixel, wanted, tolerance); });
}

// Pixels clearly lighter or darker than `background`: text, lines and marks drawn on it.
inline int pixelsUnlike(const QImage &image, QColor background)
{
    return countPixelsWhere(image, [&](QColor pixel) { return std::abs(pixel.lightness() - background.lightness()) > 60; });
}

// The largest difference of any channel, alpha included, between two images of one size; the
// size's own mismatch counts as 255.
inline int largestChannelDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 255;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

} // namespace talvenor::testing
