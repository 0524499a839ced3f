/*
 * Derives a frame's colours and border width from a state and a palette, and draws them; no state
 * is kept between calls. Colours are read from the palette's Active group, so an inactive window
 * changes only whether focus shows.
 */
#include "theme_editor/controls/ThemeEditorFieldChrome.h"

#include <QPainter>
#include <QPainterPath>

namespace talvenor {

QColor themeEditorFieldChrome::withAlpha(QColor color, double alpha)
{
    // Replaces the colour's own alpha; it doesn't multiply it.
    color.setAlphaF(float(alpha));
    return color;
}

themeEditorFieldChrome::Look themeEditorFieldChrome::look(const State &state, const QPalette &palette)
{
    const QColor primary = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor secondary = palette.color(QPalette::Active, QPalette::PlaceholderText);
    Look look;
    look.background = state.isEnabled ? palette.color(QPalette::Active, QPalette::Base) : withAlpha(primary, 0.025);
    look.foreground = state.isEnabled ? primary : withAlpha(secondary, 0.62);
    // Focus outranks hover. A focused field in an inactive window falls through to the hover or
    // resting border.
    const bool showsFocus = state.isFocused && state.isWindowActive;
    if (showsFocus)
        look.border = palette.color(QPalette::Active, QPalette::Highlight);
    else if (state.isHovered && state.isEnabled)
        look.border = withAlpha(primary, 0.42);
    else
        look.border = withAlpha(palette.color(QPalette::Active, QPalette::Mid), 0.82);
    look.borderWidth = showsFocus ? 1.5 : 1.0;
    return look;
}

QRectF themeEditorFieldChrome::box(const QRectF &bounds)
{
    // For bounds 28 high the top is 14 - 10 = 4, leaving 4 above and below.
    return QRectF(bounds.left(), bounds.center().y() - kHeight / 2, bounds.width(), kHeight);
}

void themeEditorFieldChrome::paint(QPainter &painter, const QRectF &box, const Look &look)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(box, kCornerRadius, kCornerRadius);
    painter.fillPath(shape, look.background);
    // A stroke is centred on its path, so half its width is taken off each side: at 1.5 the path
    // moves in by 0.75 and its radius drops to 3.25, keeping the corners concentric.
    const double inset = look.borderWidth / 2;
    QPainterPath border;
    border.addRoundedRect(box.adjusted(inset, inset, -inset, -inset), kCornerRadius - inset, kCornerRadius - inset);
    painter.strokePath(border, QPen(look.border, look.borderWidth));
    painter.restore();
}

} // namespace talvenor
