/*
 * Builds the themed surface view for a record's result panel and paints it, so that painting and
 * theme inspection describe one and the same surface.
 */
#include "result_panel/ResultPanelSurface.h"

#include "theme/ThemeSurfaceView.h"

#include <QPainter>

namespace talvenor {

ThemeSurfaceView resultPanelSurface::view(const ThemeRecord &record)
{
    ThemeSurfaceView view;
    view.theme = record.definition;
    view.surface = record.definition.resultPanel;
    view.assets = record.assets;
    view.inspectionRole = ThemeSurfaceInspectionRole::resultPanel;
    return view;
}

void resultPanelSurface::paint(QPainter &painter, const QRectF &body, const ThemeRecord &record)
{
    // Keeps pen, clip and render hint changes made while drawing from reaching the caller's
    // painter.
    painter.save();
    view(record).paint(painter, body);
    painter.restore();
}

} // namespace talvenor
