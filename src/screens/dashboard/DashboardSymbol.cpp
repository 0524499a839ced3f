/*
 * Draws the dashboard's symbols from lines, arcs and filled shapes, so the same coordinates serve
 * different sizes and colours. paintDashboardSymbol picks the shapes by name and draws them
 * through SymbolPen, which maps a small grid onto the target box. DashboardSymbolView holds a name
 * and a colour, and setting either asks for a repaint.
 */
#include "screens/dashboard/DashboardSymbol.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace talvenor {

namespace {

// Points are given on a 20 x 20 grid and scaled into the box.
class SymbolPen {
public:
    // Changes the pen and brush of the caller's painter and keeps a reference to it, so the
    // painter must outlive this object and the caller must restore its state.
    SymbolPen(QPainter &painter, const QRectF &box, const QColor &colour)
        : m_painter(painter)
        , m_box(box)
        , m_scale(std::min(box.width(), box.height()) / 20.0)
        , m_colour(colour)
    {
        // The stroke scales with the symbol: 1.7 pixels wide in a 20-pixel box, 3.4 in a 40-pixel
        // one.
        m_painter.setPen(QPen(colour, 1.7 * m_scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        m_painter.setBrush(Qt::NoBrush);
    }

    // Centres the square grid in a box that is not square. A 40 x 20 box has scale 1 and side 20,
    // so grid x 0 lands 10 from the left edge and y 0 at the top.
    QPointF p(double x, double y) const
    {
        const double side = 20 * m_scale;
        return {m_box.center().x() - side / 2 + x * m_scale, m_box.center().y() - side / 2 + y * m_scale};
    }
    QRectF r(double x, double y, double w, double h) const { return QRectF(p(x, y), p(x + w, y + h)); }
    double scale() const { return m_scale; }

    void line(double x1, double y1, double x2, double y2) { m_painter.drawLine(p(x1, y1), p(x2, y2)); }
    void fillRounded(double x, double y, double w, double h, double radius)
    {
        // Filling a path uses the given colour and draws no outline, so the shape keeps its exact
        // size whatever pen is set.
        QPainterPath path;
        path.addRoundedRect(r(x, y, w, h), radius * m_scale, radius * m_scale);
        m_painter.fillPath(path, m_colour);
    }
    void strokeRounded(double x, double y, double w, double h, double radius)
    {
        m_painter.drawRoundedRect(r(x, y, w, h), radius * m_scale, radius * m_scale);
    }
    // An arc of the circle at (cx, cy), angles in degrees counter-clockwise from three o'clock.
    void arc(double cx, double cy, double radius, double from, double span)
    {
        // Qt counts angles in sixteenths of a degree, so 130 becomes 2080. A negative span runs
        // clockwise.
        m_painter.drawArc(r(cx - radius, cy - radius, 2 * radius, 2 * radius), int(from * 16), int(span * 16));
    }
    void fillPolygon(std::initializer_list<QPointF> grid)
    {
        QPolygonF polygon;
        for (const QPointF &point : grid)
            polygon << p(point.x(), point.y());
        QPainterPath path;
        path.addPolygon(polygon);
        path.closeSubpath();
        m_painter.fillPath(path, m_colour);
    }

private:
    QPainter &m_painter;
    QRectF m_box;
    double m_scale;
    QColor m_colour;
};

void clockHands(SymbolPen &pen, double cx, double cy)
{
    // y grows downwards, so this hand points straight up and the next one to the right and
    // slightly down.
    pen.line(cx, cy, cx, cy - 4.5);
    pen.line(cx, cy, cx + 3.5, cy + 1.5);
}

} // namespace

void paintDashboardSymbol(QPainter &painter, const QString &name, const QRectF &box, const QColor &colour)
{
    // Pairs with the restore at the end, so the caller gets back its own pen, brush and render
    // hints.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    SymbolPen pen(painter, box, colour);
    if (name == QLatin1String("chart.bar.fill")) {
        // The bars share a base at y 18: 11 + 7, 6 + 12 and 2 + 16.
        pen.fillRounded(2, 11, 4, 7, 1);
        pen.fillRounded(8, 6, 4, 12, 1);
        pen.fillRounded(14, 2, 4, 16, 1);
    } else if (name == QLatin1String("chart.bar.xaxis")) {
        pen.line(2, 18, 18, 18);
        // These bars end at y 16, which leaves a gap above the axis line at 18.
        pen.fillRounded(3.5, 10, 3.5, 6, 1);
        pen.fillRounded(8.5, 5, 3.5, 11, 1);
        pen.fillRounded(13.5, 8, 3.5, 8, 1);
    } else if (name == QLatin1String("arrow.counterclockwise")) {
        // Starts at 130 degrees and runs 310 clockwise to 180, leaving a gap at the upper left.
        // The arrowhead sits at the start of the arc, so the two must be moved together.
        pen.arc(10, 10.5, 6.5, 130, -310);
        pen.fillPolygon({QPointF(1.5, 4.5), QPointF(7.5, 5.5), QPointF(3.5, 10)});
    } else if (name == QLatin1String("speedometer")) {
        // Runs from -30 to 210 degrees, which leaves the dial open at the bottom. The needle
        // starts at the arc's centre.
        pen.arc(10, 12, 8, -30, 240);
        pen.line(10, 12, 14.5, 6.5);
        pen.line(3.5, 12, 5, 12);
        pen.line(16.5, 12, 15, 12);
        pen.line(10, 4, 10, 5.5);
    } else if (name == QLatin1String("text.alignleft")) {
        pen.line(3, 4, 17, 4);
        pen.line(3, 8, 13, 8);
        pen.line(3, 12, 17, 12);
        pen.line(3, 16, 11, 16);
    } else if (name == QLatin1String("clock.arrow.circlepath")) {
        // Runs 300 degrees clockwise from 150, so the gap is at the left, with the arrowhead at
        // its upper end.
        pen.arc(10.5, 10, 7.5, 150, -300);
        pen.fillPolygon({QPointF(0.5, 6.5), QPointF(6.5, 6.5), QPointF(3.0, 11.5)});
        clockHands(pen, 10.5, 10.5);
    } else if (name == QLatin1String("waveform")) {
        const double heights[] = {4, 9, 14, 8, 12, 5, 2};
        // The strokes are centred on y 10, so a height of 14 runs from 3 to 17. The step of 2.67
        // puts the seventh at about 18, as far from the right edge as the first is from the left.
        for (int i = 0; i < 7; ++i)
            pen.line(2 + i * 2.67, 10 - heights[i] / 2, 2 + i * 2.67, 10 + heights[i] / 2);
    } else if (name == QLatin1String("doc.text")) {
        pen.strokeRounded(4, 1.5, 12, 17, 2);
        pen.line(7, 6, 13, 6);
        pen.line(7, 10, 13, 10);
        pen.line(7, 14, 11, 14);
    } else if (name == QLatin1String("clock")) {
        pen.arc(10, 10, 8, 0, 360);
        clockHands(pen, 10, 10.5);
    } else if (name == QLatin1String("calendar")) {
        pen.strokeRounded(2.5, 3.5, 15, 14, 2.5);
        pen.line(2.5, 7.5, 17.5, 7.5);
        pen.line(6.5, 2, 6.5, 5);
        pen.line(13.5, 2, 13.5, 5);
        // Six day squares, with left edges at 5.5, 9 and 12.5 and tops at 10 and 13.5, below the
        // header line and inside the frame.
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 3; ++column)
                pen.fillRounded(5.5 + column * 3.5, 10 + row * 3.5, 2, 2, 0.5);
    } else if (name == QLatin1String("arrowtriangle.up.fill")) {
        pen.fillPolygon({QPointF(10, 3), QPointF(18, 17), QPointF(2, 17)});
    } else if (name == QLatin1String("arrowtriangle.right.fill")) {
        pen.fillPolygon({QPointF(17, 10), QPointF(3, 18), QPointF(3, 2)});
    } else {
        // An unknown name draws a plain circle, so a wrong name shows up as a shape and not as an
        // empty space.
        pen.arc(10, 10, 6, 0, 360);
    }
    painter.restore();
}

DashboardSymbolView::DashboardSymbolView(QString name, int size, QColor colour, QWidget *parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_colour(std::move(colour))
{
    // The fixed square keeps layouts from stretching the symbol.
    setFixedSize(size, size);
}

void DashboardSymbolView::setName(const QString &name)
{
    m_name = name;
    update();
}

void DashboardSymbolView::setColour(const QColor &colour)
{
    m_colour = colour;
    update();
}

void DashboardSymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintDashboardSymbol(painter, m_name, rect(), m_colour);
}

} // namespace talvenor
