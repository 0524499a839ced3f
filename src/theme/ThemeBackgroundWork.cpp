/*
 * Sets the pool up once, through a second static's initialiser, so concurrent first callers wait
 * and none receives it with default thread settings.
 */
#include "theme/ThemeBackgroundWork.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace talvenor {

QThreadPool &themeBackgroundWork::pool()
{
    static QThreadPool workers;
    static const bool isSetUp = [] {
        workers.setObjectName(QStringLiteral("theme-assets"));
        workers.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        return true;
    }();
    Q_UNUSED(isSetUp);
    return workers;
}

} // namespace talvenor
