/*
 * Runs xdotool to its end and takes exit code 0 as success; clickAt() moves the pointer and clicks
 * in a single run.
 */
#include "support/DesktopUserInput.h"

#include <QProcess>

namespace talvenor::testing {

bool runXdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool clickAt(QPoint point, int button)
{
    return runXdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                       QStringLiteral("click"), QString::number(button)});
}

} // namespace talvenor::testing
