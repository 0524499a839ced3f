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
// The centre of the icon of the program `processId` once the tray host has embedded it: the
// program's window shown inside the panel. None before (the icon's window appears a moment after
// the panel, and a click there before it goes to the panel).
std::optional<QPoint> trayIconCentre(qint64 processId);

} // namespace talvenor::testing
