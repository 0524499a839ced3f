#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

namespace talvenor::testing {

// An X window's position and size as xdotool reports them; none when it cannot say.
std::optional<QRect> xWindowGeometry(const QString &window);
// The centre of the tray host's panel (the program's icon fills it): of trayer's windows, the
// widest that is at least icon-high. None while no tray host runs (WD_TRAY=1 starts one).
std::optional<QPoint> trayIconCentre();

} // namespace talvenor::testing
