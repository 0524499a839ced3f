/*
 * Draws the small line icons with QPainter into a transparent pixmap. renderHistoryPopoverGlyph()
 * sets up the scale and a round-ended pen, then hands the painter to one helper per glyph. The
 * helpers use design coordinates with y growing downwards and rely on that pen and the empty
 * brush, so they set neither colour nor width.
 */
#include "screens/history/HistoryPopoverGlyph.h"

#include <QPainter>
#include <QPainterPath>

#include <array>

namespace talvenor {

namespace {

// Each glyph is drawn in a 24 × 24 design square, scaled to the requested size.
constexpr qreal kDesignSize = 24;

// Five bars stand 4 units apart at x = 4 to 20, each centred on y = 12; the middle one, 18 high,
// runs from 3 to 21.
void drawNoHistory(QPainter &painter)
{
    constexpr std::array<qreal, 5> barHeights{6, 12, 18, 12, 6};
    for (std::size_t i = 0; i < barHeights.size(); ++i) {
        const qreal x = 4 + qreal(i) * 4;
        painter.drawLine(QPointF(x, 12 - barHeights[i] / 2), QPointF(x, 12 + barHeights[i] / 2));
    }
    painter.drawLine(QPointF(3, 3), QPointF(21, 21));
}

// The front sheet is a full outline. The back one shows only its left and top edges, since the
// front sheet would cover the rest.
void drawCopy(QPainter &painter)
{
    painter.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
    QPainterPath back;
    back.moveTo(5, 16);
    back.lineTo(5, 5);
    back.quadTo(5, 3, 7, 3);
    back.lineTo(16, 3);
    painter.drawPath(back);
}

void drawEdit(QPainter &painter)
{
    QPainterPath pencil;
    pencil.moveTo(16, 4);
    pencil.lineTo(20, 8);
    pencil.lineTo(9, 19);
    pencil.lineTo(4, 20);
    pencil.lineTo(5, 15);
    pencil.closeSubpath();
    painter.drawPath(pencil);
    painter.drawLine(QPointF(14, 6), QPointF(18, 10));
}

void drawViewAll(QPainter &painter)
{
    painter.drawLine(QPointF(4, 12), QPointF(20, 12));
    painter.drawLine(QPointF(14, 6), QPointF(20, 12));
    painter.drawLine(QPointF(14, 18), QPointF(20, 12));
}

void drawCopied(QPainter &painter)
{
    QPainterPath check;
    check.moveTo(5, 12.5);
    check.lineTo(10, 17.5);
    check.lineTo(19, 6.5);
    painter.drawPath(check);
}

// Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc starts
// at 60 degrees and spans 300, which leaves a gap at the upper right; the arrow head sits at the
// 60-degree end and so points clockwise.
void drawRetry(QPainter &painter)
{
    painter.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 300 * 16);
    QPainterPath head;
    head.moveTo(14, 3);
    head.lineTo(17.5, 5.5);
    head.lineTo(14, 9);
    painter.drawPath(head);
}

void drawTrash(QPainter &painter)
{
    painter.drawLine(QPointF(4, 7), QPointF(20, 7));
    painter.drawLine(QPointF(10, 4), QPointF(14, 4));
    painter.drawRoundedRect(QRectF(6, 7, 12, 14), 2, 2);
    painter.drawLine(QPointF(10, 11), QPointF(10, 17));
    painter.drawLine(QPointF(14, 11), QPointF(14, 17));
}

void drawUnknownApp(QPainter &painter)
{
    painter.drawRoundedRect(QRectF(3, 3, 18, 18), 5, 5);
    QPainterPath mark;
    mark.moveTo(9.5, 10);
    mark.cubicTo(9.5, 6.5, 14.5, 6.5, 14.5, 10);
    mark.cubicTo(14.5, 12, 12, 12, 12, 14.5);
    painter.drawPath(mark);
    // A point takes the pen's width and round cap, so this is a dot 2 units across.
    painter.drawPoint(QPointF(12, 17.5));
}

} // namespace

QPixmap renderHistoryPopoverGlyph(HistoryPopoverGlyph glyph, int sizePx, const QColor &color, qreal devicePixelRatio)
{
    // Device pixels: size 12 at ratio 1.5 gives 18. At least 1, because a painter cannot open on
    // an empty pixmap.
    const int side = qMax(1, qRound(sizePx * devicePixelRatio));
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    // Set before the painter opens, so that it works in logical pixels and the scale below needs
    // only `sizePx`: at size 12 it is 0.5, and the 2-unit pen draws a 1-pixel line.
    pixmap.setDevicePixelRatio(devicePixelRatio);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(sizePx / kDesignSize, sizePx / kDesignSize);
    QPen pen(color, 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // There is no default case: a new glyph needs its own entry here, or its pixmap stays
    // transparent.
    switch (glyph) {
    case HistoryPopoverGlyph::noHistory:
        drawNoHistory(painter);
        break;
    case HistoryPopoverGlyph::copy:
        drawCopy(painter);
        break;
    case HistoryPopoverGlyph::edit:
        drawEdit(painter);
        break;
    case HistoryPopoverGlyph::viewAll:
        drawViewAll(painter);
        break;
    case HistoryPopoverGlyph::copied:
        drawCopied(painter);
        break;
    case HistoryPopoverGlyph::retry:
        drawRetry(painter);
        break;
    case HistoryPopoverGlyph::trash:
        drawTrash(painter);
        break;
    case HistoryPopoverGlyph::unknownApp:
        drawUnknownApp(painter);
        break;
    }
    return pixmap;
}

} // namespace talvenor
