#pragma once

#include "theme/ThemeRecord.h"

#include <QRectF>

class QPainter;

namespace talvenor::resultPanelSurface {

// Draws the theme's result-panel surface (background fill and border) into `body`. Images of
// the surface are not drawn here; the shared themed-surface view takes this function's place
// once it draws them.
void paint(QPainter &painter, const QRectF &body, const ThemeRecord &record);

} // namespace talvenor::resultPanelSurface
