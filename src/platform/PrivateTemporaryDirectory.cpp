/*
 * Finds or makes a temporary folder that belongs to the current user. The fixed path is preferred;
 * when it cannot be used, a sibling with a random ending is reused or created. Nothing is
 * remembered between calls: the folders are looked up on disk each time, so a later run finds the
 * sibling an earlier one made.
 */
#include "platform/PrivateTemporaryDirectory.h"

#include "platform/InstanceDirectory.h"
#include "platform/PlatformLogging.h"
#include "platform/PrivateDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace talvenor {

namespace {

// Any bit left under this mask means others have access: 0750 leaves 0050, 0700 leaves nothing.
constexpr mode_t kAccessOfOthers = S_IRWXG | S_IRWXO;
// The characters mkdtemp puts after the name and its dot.
constexpr qsizetype kFreshPartLength = 6;

// Uses lstat, so a symbolic link is reported as a link and not as its target. Every failure, not
// only a missing path, gives nullopt.
std::optional<struct stat> linkStatus(const QString &path)
{
    struct stat status {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

} // namespace

PrivateTemporaryDirectory::PrivateTemporaryDirectory(QString fixedPath)
    : m_fixedPath(std::move(fixedPath))
{
}

bool PrivateTemporaryDirectory::isOwnFile(const QString &path)
{
    const std::optional<struct stat> status = linkStatus(path);
    return status && S_ISREG(status->st_mode) && status->st_uid == ::geteuid();
}

std::optional<QString> PrivateTemporaryDirectory::ownFixed() const
{
    const std::optional<struct stat> status = linkStatus(m_fixedPath);
    // Only a real folder of this user is tightened. The result of chmod is not consulted, because
    // isUsable decides afterwards.
    if (status && S_ISDIR(status->st_mode) && status->st_uid == ::geteuid() && (status->st_mode & kAccessOfOthers) != 0) {
        qCWarning(lcPlatform).noquote() << "[Folders] closing" << m_fixedPath << "to other users";
        ::chmod(QFile::encodeName(m_fixedPath).constData(), S_IRWXU);
    }
    return InstanceDirectory::isUsable(m_fixedPath) ? std::optional(m_fixedPath) : std::nullopt;
}

QStringList PrivateTemporaryDirectory::freshFolders() const
{
    const QFileInfo fixed(m_fixedPath);
    const QString prefix = fixed.fileName() + QLatin1Char('.');
    QStringList folders;
    const QDir parent = fixed.absoluteDir();
    for (const QString &name : parent.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::System)) {
        const QString path = parent.filePath(name);
        // For a fixed name "tool" the prefix is "tool." and a match has 5 + 6 = 11 characters,
        // which keeps out longer names the wildcard lets through.
        if (name.size() == prefix.size() + kFreshPartLength && InstanceDirectory::isUsable(path))
            folders.append(path);
    }
    return folders;
}

std::optional<QString> PrivateTemporaryDirectory::acquire() const
{
    if (m_fixedPath.isEmpty())
        return std::nullopt;
    if (!linkStatus(m_fixedPath))
        createPrivateDirectory(m_fixedPath); // a failure shows below
    if (std::optional<QString> fixed = ownFixed())
        return fixed;
    // Reusing a sibling comes before making one, or each call would leave another folder behind.
    if (const QStringList fresh = freshFolders(); !fresh.isEmpty())
        return fresh.first();
    // Someone else holds the fixed name (or it is a link, or not a folder): a name of our own.
    QByteArray pattern = QFile::encodeName(m_fixedPath) + ".XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern holds the real path afterwards.
    // Their number must equal kFreshPartLength, or freshFolders would not find the folder again.
    if (!::mkdtemp(pattern.data())) {
        qCWarning(lcPlatform).noquote() << "[Folders] no private folder beside" << m_fixedPath << ":"
                                        << std::strerror(errno);
        return std::nullopt;
    }
    const QString made = QFile::decodeName(pattern);
    qCWarning(lcPlatform).noquote() << "[Folders]" << m_fixedPath << "is not a private folder of this user; using"
                                    << made;
    return made;
}

// Creates no folder, but may close the fixed one to others through ownFixed.
QStringList PrivateTemporaryDirectory::existing() const
{
    if (m_fixedPath.isEmpty())
        return {};
    QStringList folders;
    if (std::optional<QString> fixed = ownFixed())
        folders.append(*fixed);
    return folders + freshFolders();
}

} // namespace talvenor
