#pragma once

#include "theme/ThemeRecord.h"
#include "theme/ThemeSurfaceView.h"

#include <QRectF>

class QPainter;

namespace talvenor::resultPanelSurface {

// Draws the theme's result-panel surface into `body` through the themed surface view: its
// background colour and image, its foreground decoration and its border. Images may reach
// beyond `body` by resultPanelLayout::surfaceOutsets; the caller leaves that room.
void paint(QPainter &painter, const QRectF &body, const ThemeRecord &record);
// The themed surface paint() draws.
ThemeSurfaceView view(const ThemeRecord &record);

} // namespace talvenor::resultPanelSurface
