#include "platform/PrivateDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace talvenor {

bool createPrivateDirectory(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    if (info.exists())
        return false;
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !createPrivateDirectory(parent))
        return false;
    // mkdir with the mode itself, so the folder is never briefly readable by others; the umask
    // can only take permissions away.
    if (::mkdir(QFile::encodeName(info.absoluteFilePath()).constData(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    return QFileInfo(path).isDir();
}

} // namespace talvenor
