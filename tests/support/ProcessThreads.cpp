/*
 * Counts threads by listing this process's tasks under /proc and comparing each one's comm file
 * with the wanted name.
 */
#include "support/ProcessThreads.h"

#include <QDir>
#include <QFile>

namespace talvenor::testing {

int threadsNamed(const QString &name)
{
    constexpr qsizetype kKeptBytes = 15;
    const QByteArray wanted = name.toUtf8().left(kKeptBytes);
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        // The kernel ends comm with a newline, hence the trim; a thread that ended since the
        // listing fails to open and is skipped.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == wanted)
            ++count;
    }
    return count;
}

} // namespace talvenor::testing
