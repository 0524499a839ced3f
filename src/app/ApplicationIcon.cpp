#include "app/ApplicationIcon.h"

#include <QGuiApplication>

// The image lives in this static library; its resources need registering by hand.
static void initApplicationIcon()
{
    Q_INIT_RESOURCE(app_icon);
}

namespace talvenor::applicationIcon {

QIcon icon()
{
    initApplicationIcon();
    return QIcon(QStringLiteral(":/app/%1.svg").arg(QLatin1String(kName)));
}

void install()
{
    QGuiApplication::setWindowIcon(icon());
    QGuiApplication::setDesktopFileName(QLatin1String(kName));
}

} // namespace talvenor::applicationIcon
