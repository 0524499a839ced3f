#include "result_panel/ResultPanelSurface.h"

#include "result_panel/ResultPanelLayout.h"

#include <QPainter>
#include <QPainterPath>

namespace talvenor {

void resultPanelSurface::paint(QPainter &painter, const QRectF &body, const ThemeRecord &record)
{
    const ThemeDefinition &theme = record.definition;
    const ThemeSurfaceStyle &surface = theme.resultPanel;
    const double radius = std::min(surface.cornerRadius, std::min(body.width(), body.height()) / 2);
    QPainterPath shape;
    shape.addRoundedRect(body, radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, resultPanelLayout::themeColor(surface.background.color, theme.palette));
    if (surface.borderEnabled && surface.borderWidth > 0) {
        const double inset = surface.borderWidth / 2;
        QPainterPath border;
        border.addRoundedRect(body.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset),
                              std::max(0.0, radius - inset));
        painter.setPen(QPen(resultPanelLayout::themeColor(surface.border, theme.palette), surface.borderWidth));
        painter.drawPath(border);
    }
    painter.restore();
}

} // namespace talvenor
