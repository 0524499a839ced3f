#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;
class QWidget;

namespace talvenor {

// The text styles of the dashboard, each a step of the application font.
enum class DashboardTextStyle { title, title3, headline, subheadline, caption, caption2 };

namespace dashboardStyle {

QFont font(DashboardTextStyle style, QFont::Weight weight = QFont::Normal);
// The secondary text colour of `widget`'s palette.
QColor secondary(const QWidget &widget);
QColor accent(double opacity = 1.0);
// A rounded card: `fill` (none when invalid) and a 1-point border in the separator colour drawn
// inside the edge.
void paintCard(QPainter &painter, const QWidget &widget, const QRectF &rect, double radius, const QColor &fill);

} // namespace dashboardStyle
} // namespace talvenor
