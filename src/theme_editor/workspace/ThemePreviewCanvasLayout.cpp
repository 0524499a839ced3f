/*
 * Derives the preview column's width, padding, colours and animation permission from the arguments
 * alone, with no state kept.
 */
#include "theme_editor/workspace/ThemePreviewCanvasLayout.h"

#include <algorithm>

namespace talvenor {

themePreviewCanvas::Width themePreviewCanvas::width(double offered)
{
    // The negated test also catches NaN, so it too gives the zero width.
    if (!(offered > 0))
        return {};
    const double canvas = std::min(offered, kMaximumWidth);
    // For 900 offered the padding is (900 - 832) / 2 = 34; for 800 the negative result is raised
    // to 0.
    return {.canvas = canvas, .sidePadding = std::max(0.0, (canvas - kContentWidth) / 2)};
}

QColor themePreviewCanvas::backdropColor(ThemePreviewCanvasBackground background)
{
    return background == ThemePreviewCanvasBackground::light ? QColor(242, 242, 242) : QColor(32, 32, 32);
}

QColor themePreviewCanvas::labelColor(ThemePreviewCanvasBackground background)
{
    QColor colour = background == ThemePreviewCanvasBackground::light ? QColor(Qt::black) : QColor(Qt::white);
    colour.setAlphaF(background == ThemePreviewCanvasBackground::light ? 0.85f : 0.9f);
    return colour;
}

bool themePreviewCanvas::continuousAnimations(bool isPreviewing, bool isComparing, bool reduceMotion)
{
    return isPreviewing && !isComparing && !reduceMotion;
}

} // namespace talvenor
