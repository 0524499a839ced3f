#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

namespace talvenor::testing {

// An X window's position and size as xdotool reports them; none when it cannot say.
std::optional<QRect> xWindowGeometry(const QString &window);
// The tray host's panel, which the program's icon fills but for a pixel of border on each side:
// of trayer's windows, the largest that is at least icon-sized both ways. None while no tray host
// runs (WD_TRAY=1 starts one; WD_TRAY_EDGE puts it on another screen edge).
std::optional<QRect> trayPanelFrame();
std::optional<QPoint> trayIconCentre();

} // namespace talvenor::testing
