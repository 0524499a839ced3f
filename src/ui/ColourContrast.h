#pragma once

#include <QColor>

namespace talvenor::colourContrast {

// The relative luminance of an opaque sRGB colour (WCAG 2): 0 for black, 1 for white.
double relativeLuminance(const QColor &colour);
// (lighter + 0.05) / (darker + 0.05), from 1 (same) to 21 (black on white). Body text needs 4.5.
double ratio(const QColor &first, const QColor &second);
// Whether a surface of this colour reads as dark: white stands out on it more than black does.
bool isDark(const QColor &surface);

inline constexpr double kTextMinimum = 4.5;

} // namespace talvenor::colourContrast
