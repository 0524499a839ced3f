/*
 * Finds the tray panel and the icons in it by asking xdotool for windows and parsing the geometry
 * it prints. Both trayIconCentre() overloads start from trayPanelFrame(): one takes the panel's
 * own centre, the other looks for a window of a given process inside the panel.
 */
#include "support/DesktopTray.h"

#include "support/DesktopTextApplication.h"

#include <QRegularExpression>

namespace talvenor::testing {

std::optional<QRect> xWindowGeometry(const QString &window)
{
    const QString geometry = runCommand(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window});
    // The position may be negative for a window that reaches past the left or top edge. "Position:
    // -5,20" with "Geometry: 24x24" gives QRect(-5, 20, 24, 24).
    const QRegularExpressionMatch position = QRegularExpression(QStringLiteral(R"(Position: (-?\d+),(-?\d+))")).match(geometry);
    const QRegularExpressionMatch size = QRegularExpression(QStringLiteral(R"(Geometry: (\d+)x(\d+))")).match(geometry);
    if (!position.hasMatch() || !size.hasMatch())
        return std::nullopt;
    return QRect(position.captured(1).toInt(), position.captured(2).toInt(), size.captured(1).toInt(),
                 size.captured(2).toInt());
}

std::optional<QRect> trayPanelFrame()
{
    std::optional<QRect> panel;
    const QString windows = runCommand(QStringLiteral("xdotool"),
                                       {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("trayer")});
    for (const QString &window : windows.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const std::optional<QRect> rect = xWindowGeometry(window);
        // Drops windows under 16 pixels either way, then keeps the largest area. Of a 1x1, a 24x24
        // and a 200x24 window the last wins; on a tie the first found stays.
        if (rect && rect->height() >= 16 && rect->width() >= 16
            && (!panel || rect->width() * rect->height() > panel->width() * panel->height()))
            panel = rect;
    }
    return panel;
}

std::optional<QPoint> trayIconCentre()
{
    const std::optional<QRect> panel = trayPanelFrame();
    if (!panel)
        return std::nullopt;
    // Right for an icon that fills the panel; the overload with a process id measures the icon's
    // own window instead.
    return panel->center();
}

std::optional<QPoint> trayIconCentre(qint64 processId)
{
    const std::optional<QRect> panel = trayPanelFrame();
    if (!panel)
        return std::nullopt;
    const QString windows = runCommand(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                  QStringLiteral("--pid"), QString::number(processId)});
    for (const QString &window : windows.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const std::optional<QRect> frame = xWindowGeometry(window);
        // The whole frame must lie within the panel, so the program's windows elsewhere on the
        // screen are passed over. A 22x22 icon at (1, 1) in a 24x24 panel at the origin gives (11,
        // 11).
        if (frame && panel->contains(*frame))
            return frame->center();
    }
    return std::nullopt;
}

} // namespace talvenor::testing
