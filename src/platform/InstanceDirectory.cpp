/*
 * The runtime folder is tried first and is never altered; the fallback may be created and have its
 * mode tightened. Both must pass the same check, which is run again after those changes, so the
 * result rests on the folder's state and not on what the calls reported.
 */
#include "platform/InstanceDirectory.h"

#include "platform/PlatformLogging.h"
#include "platform/PrivateDirectory.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace talvenor {

namespace {

// A single group or other bit is enough to refuse a folder: 0750 leaves 0050 under this mask,
// while 0700 leaves 0.
constexpr mode_t kOthersAccess = S_IRWXG | S_IRWXO;

// lstat, so a link is never taken for the folder it points to.
std::optional<struct stat> entryStatus(const QString &path)
{
    struct stat status {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

bool isOwnFolder(const struct stat &status)
{
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

} // namespace

bool InstanceDirectory::isUsable(const QString &path)
{
    const std::optional<struct stat> status = entryStatus(path);
    // The mask ignores the owner's own bits, so access is asked as well: a 0500 folder is private
    // but takes no new files.
    return status && isOwnFolder(*status) && (status->st_mode & kOthersAccess) == 0
        && ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

std::optional<QString> InstanceDirectory::resolve(const QString &runtimeDirectory, const QString &fallback)
{
    if (isUsable(runtimeDirectory))
        return runtimeDirectory;
    if (!runtimeDirectory.isEmpty())
        qCWarning(lcPlatform).noquote() << "[SingleInstance] the runtime folder" << runtimeDirectory
                                        << "is not private to this user; using" << fallback;

    if (!fallback.isEmpty() && createPrivateDirectory(fallback)) {
        // chmod follows links, so it runs only once lstat has shown a real folder of this user. A
        // 0755 folder becomes 0700.
        const std::optional<struct stat> status = entryStatus(fallback);
        if (status && isOwnFolder(*status) && (status->st_mode & kOthersAccess) != 0)
            ::chmod(QFile::encodeName(fallback).constData(), S_IRWXU);
    }
    if (isUsable(fallback))
        return fallback;
    qCWarning(lcPlatform).noquote() << "[SingleInstance] no folder private to this user for the instance lock"
                                    << "(the fallback" << fallback << "is not one)";
    return std::nullopt;
}

} // namespace talvenor
