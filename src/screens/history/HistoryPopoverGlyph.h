#pragma once

#include <QColor>
#include <QPixmap>

namespace talvenor {

// The popover's and the history cards' small line icons, drawn rather than loaded so that they need no icon theme
// (a headless or minimal desktop often has none).
enum class HistoryPopoverGlyph {
    noHistory, // a waveform struck through
    copy,      // two overlapping sheets
    edit,      // a pencil
    viewAll,   // an arrow to the right
    copied,    // a check mark
    retry,     // a clockwise arrow
    trash,     // a bin
    unknownApp, // a rounded square with a question mark
};

// The popover's foreground colour (its text and glyphs on the dark card) at `opacity`.
inline QColor historyPopoverWhite(double opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    return color;
}

// The glyph in a square of `sizePx` logical pixels, for a screen of `devicePixelRatio`.
QPixmap renderHistoryPopoverGlyph(HistoryPopoverGlyph glyph, int sizePx, const QColor &color,
                                  qreal devicePixelRatio = 1.0);

} // namespace talvenor
