/*
 * Supplies the fonts, colours and card drawing that the dashboard's widgets share. Values are
 * worked out at each call from the application font, the app palette or a widget's own palette, so
 * a widget that stores a result has to ask again after a change.
 */
#include "screens/dashboard/DashboardStyle.h"

#include "ui/AppPalette.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace talvenor::dashboardStyle {

QFont font(DashboardTextStyle style, QFont::Weight weight)
{
    QFont font = QApplication::font();
    double scale = 1.0;
    switch (style) {
    case DashboardTextStyle::title:
        scale = 1.75;
        break;
    case DashboardTextStyle::title3:
        scale = 1.35;
        break;
    case DashboardTextStyle::headline:
        scale = 1.1;
        break;
    case DashboardTextStyle::subheadline:
        scale = 0.95;
        break;
    case DashboardTextStyle::caption:
        scale = 0.88;
        break;
    case DashboardTextStyle::caption2:
        scale = 0.72;
        break;
    }
    // With a 10-point application font, title comes out at 17.5 points and caption2 at 7.2.
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(weight);
    return font;
}

QColor secondary(const QWidget &widget)
{
    return widget.palette().color(QPalette::PlaceholderText);
}

QColor accent(double opacity)
{
    QColor colour = appPalette::brandAccent();
    colour.setAlphaF(float(opacity));
    return colour;
}

void paintCard(QPainter &painter, const QWidget &widget, const QRectF &rect, double radius, const QColor &fill)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A stroke is centred on its path, so the half-unit inset keeps the border inside: on a
    // 100-wide card the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // Filled before the border is drawn, or the fill would cover the inner half of the stroke.
    if (fill.isValid())
        painter.fillPath(path, fill);
    painter.setPen(QPen(appPalette::separator(widget), 1));
    painter.drawPath(path);
    painter.restore();
}

} // namespace talvenor::dashboardStyle
