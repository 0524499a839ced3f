#include "result_panel/ResultPanelSurface.h"

#include "theme/ThemeSurfaceView.h"

#include <QPainter>

namespace talvenor {

void resultPanelSurface::paint(QPainter &painter, const QRectF &body, const ThemeRecord &record)
{
    ThemeSurfaceView view;
    view.theme = record.definition;
    view.surface = record.definition.resultPanel;
    view.assets = record.assets;
    view.inspectionRole = ThemeSurfaceInspectionRole::resultPanel;
    painter.save();
    view.paint(painter, body);
    painter.restore();
}

} // namespace talvenor
