#include "platform/ProcessIdentity.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <unistd.h>

namespace talvenor {

std::optional<QString> processExecutablePath(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    // /proc/<pid>/exe is the kernel's link to the image the process runs; it survives renames.
    const QString target = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (target.isEmpty())
        return std::nullopt;
    return QFileInfo(target).canonicalFilePath().isEmpty() ? target : QFileInfo(target).canonicalFilePath();
}

QString currentExecutablePath()
{
    if (auto own = processExecutablePath(currentProcessId()))
        return *own;
    return QCoreApplication::applicationFilePath();
}

qint64 currentProcessId()
{
    return qint64(::getpid());
}

} // namespace talvenor
