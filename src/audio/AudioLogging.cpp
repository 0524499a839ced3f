/*
 * Writes event lines to the debug log, or to the system log through the Qt category. Only the
 * debug log is bound to a thread, so only inputDeviceEvent picks its way by caller.
 */
#include "audio/AudioLogging.h"

#include "core/DebugLogger.h"

#include <QThread>

Q_LOGGING_CATEGORY(lcAudio, "talvenor.audio")

namespace talvenor::audioLog {

void inputDeviceEvent(const QString &event)
{
    DebugLogger &logger = DebugLogger::shared();
    const QString line = QStringLiteral("[AudioInputDevice] ") + event;
    if (QThread::currentThread() == logger.thread())
        logger.log(line);
    else
        logger.logFromAnyThread(line);
}

void inputDeviceSystemLine(const QString &event)
{
    qCInfo(lcAudio).noquote() << QStringLiteral("[AudioInputDevice] ") + event;
}

void systemLine(const QString &line)
{
    qCInfo(lcAudio).noquote() << line;
}

} // namespace talvenor::audioLog
