/*
 * Supplies the flags and the attribute that keep a panel from taking focus; callers apply both
 * before showing it.
 */
#include "ui/NonActivatingPanel.h"

#include <QWidget>

namespace talvenor::nonActivatingPanel {

Qt::WindowFlags windowFlags()
{
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
}

void showWithoutActivating(QWidget &panel)
{
    panel.setAttribute(Qt::WA_ShowWithoutActivating);
}

} // namespace talvenor::nonActivatingPanel
