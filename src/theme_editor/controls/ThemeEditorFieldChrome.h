#pragma once

#include <QColor>
#include <QPalette>
#include <QRectF>

class QPainter;

namespace talvenor {

// The frame every editor field shares: a 20 pt box with 4 pt corners and 7 pt side padding, a
// background, and a border that shows hover and keyboard focus. Focus shows only while the
// field's window is active; a disabled field never shows hover. Colours come from the palette:
// Highlight for the accent, Base for the text background, Mid for the separator. Pure.
namespace themeEditorFieldChrome {

inline constexpr double kHeight = 20;
inline constexpr double kCornerRadius = 4;
inline constexpr double kSidePadding = 7;
inline constexpr double kRowHeight = 28;

struct State {
    bool isEnabled = true;
    bool isHovered = false;
    bool isFocused = false;
    bool isWindowActive = true;
};

struct Look {
    QColor background;
    QColor foreground;
    QColor border;
    double borderWidth = 1;
};

Look look(const State &state, const QPalette &palette);
// The 20 pt box centred vertically in `bounds`.
QRectF box(const QRectF &bounds);
// Background, then the border stroked inside the box's edge.
void paint(QPainter &painter, const QRectF &box, const Look &look);
QColor withAlpha(QColor color, double alpha);

} // namespace themeEditorFieldChrome

} // namespace talvenor
