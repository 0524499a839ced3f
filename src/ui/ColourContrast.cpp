/*
 * Weighs colours by perceived brightness: channels are linearised, summed into a luminance, and
 * two luminances are compared as a ratio that does not depend on argument order.
 */
#include "ui/ColourContrast.h"

#include <algorithm>
#include <cmath>

namespace talvenor::colourContrast {

namespace {

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

double relativeLuminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double ratio(const QColor &first, const QColor &second)
{
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

bool isDark(const QColor &surface)
{
    // The two ratios meet at a luminance of about 0.179, so a surface counts as dark well below
    // the midpoint of 0.5.
    return ratio(surface, Qt::white) > ratio(surface, Qt::black);
}

} // namespace talvenor::colourContrast
