/*
 * Gives a message box the application's window icon, rendered for the box's own device pixel
 * ratio, or clears the icon if there is none.
 */
#include "ui/ProgramMessageBox.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>

namespace talvenor {

namespace {

constexpr int kIconSize = 64;

} // namespace

void showProgramIcon(QMessageBox &box)
{
    const QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull()) {
        box.setIcon(QMessageBox::NoIcon);
        return;
    }
    box.setIconPixmap(icon.pixmap(QSize(kIconSize, kIconSize), box.devicePixelRatioF()));
}

} // namespace talvenor
