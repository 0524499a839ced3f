/*
 * Supplies symbols in two ways: icons loaded from the embedded SVG resources and recoloured, and
 * strokes drawn straight onto a caller's painter. The stroke functions scale with the given
 * rectangle and restore the painter's state before returning.
 */
#include "theme_editor/controls/ThemeEditorSymbols.h"

#include <QPainter>
#include <QPainterPath>

// At file scope: the resource initialiser's name must not carry a namespace.
static void initEditorSymbols()
{
    Q_INIT_RESOURCE(editor_symbols);
}

namespace talvenor {

QIcon themeEditorSymbols::icon(const QString &name, const QColor &color)
{
    // Comes before the path lookup because resources linked in from a static library aren't
    // registered until this has run.
    initEditorSymbols();
    const QIcon source(QStringLiteral(":/editor-symbols/") + name + QStringLiteral(".svg"));
    QIcon tinted;
    for (const int side : {16, 32}) {
        QPixmap pixmap = source.pixmap(QSize(side, side));
        QPainter painter(&pixmap);
        // SourceIn keeps the drawn symbol's coverage and takes the colour from the fill, so the
        // SVG's own colours don't matter. A half-covered edge pixel filled at alpha 0.5 ends at
        // 0.25.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
        // Painting must be finished before the pixmap is shared with the icon.
        painter.end();
        tinted.addPixmap(pixmap);
    }
    return tinted;
}

void themeEditorSymbols::paintUpDownChevron(QPainter &painter, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The arms stop 1.5 either side of the middle: in a rectangle 10 high they end at 3.5 and 6.5.
    // It must be taller than 3 for the chevrons to point outwards.
    const double middle = rect.center().y();
    QPainterPath up;
    up.moveTo(rect.left(), middle - 1.5);
    up.lineTo(rect.center().x(), rect.top());
    up.lineTo(rect.right(), middle - 1.5);
    QPainterPath down;
    down.moveTo(rect.left(), middle + 1.5);
    down.lineTo(rect.center().x(), rect.bottom());
    down.lineTo(rect.right(), middle + 1.5);
    painter.drawPath(up);
    painter.drawPath(down);
    painter.restore();
}

void themeEditorSymbols::paintCheckmark(QPainter &painter, const QRectF &rect, const QColor &color, double lineWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath mark;
    // In an 8 × 7 rectangle the mark runs from (0.8, 3.85) down to (3.2, 5.95) and up to (7.2,
    // 1.05).
    mark.moveTo(rect.left() + rect.width() * 0.1, rect.top() + rect.height() * 0.55);
    mark.lineTo(rect.left() + rect.width() * 0.4, rect.top() + rect.height() * 0.85);
    mark.lineTo(rect.left() + rect.width() * 0.9, rect.top() + rect.height() * 0.15);
    painter.drawPath(mark);
    painter.restore();
}

void themeEditorSymbols::paintInfoCircle(QPainter &painter, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke scales with the width but never gets thinner than 1: 12 wide gives 1, 24 gives 2.
    // Insetting the circle by half of it keeps the ring inside the rectangle.
    const double line = std::max(1.0, rect.width() / 12);
    painter.setPen(QPen(color, line));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(rect.adjusted(line / 2, line / 2, -line / 2, -line / 2));
    const double x = rect.center().x();
    painter.setPen(QPen(color, line * 1.3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(x, rect.top() + rect.height() * 0.45), QPointF(x, rect.top() + rect.height() * 0.72));
    // Without a pen the dot is exactly its filled radius; an outline would enlarge it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(x, rect.top() + rect.height() * 0.29), line * 0.8, line * 0.8);
    painter.restore();
}

} // namespace talvenor
