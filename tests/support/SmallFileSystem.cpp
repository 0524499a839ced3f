/*
 * Mounts a small file system by running the system's mount command, then fills or frees it through
 * one filler file at its root. The mount variants differ in type, options and source and share a
 * single path that records the mount point once mounting has succeeded. Filling, freeing and
 * remounting work on that recorded point, so a mount must have succeeded before them. Failures
 * come back as text, and the destructor undoes the mount.
 */
#include "support/SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>

namespace talvenor::testing {

namespace {

QString fillerPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral(".filler"));
}

// None when `mount` with `arguments` succeeded; otherwise what it said.
std::optional<QString> runMount(const QStringList &arguments)
{
    QProcess mounting;
    mounting.start(QStringLiteral("mount"), arguments);
    // A command that never started or timed out also lands here, perhaps with nothing on its error
    // output. The returned text can then be empty, so callers must test the optional and not the
    // string.
    if (!mounting.waitForFinished(10000) || mounting.exitStatus() != QProcess::NormalExit || mounting.exitCode() != 0)
        return QString::fromLocal8Bit(mounting.readAllStandardError()).trimmed();
    return std::nullopt;
}

} // namespace

SmallFileSystem::~SmallFileSystem()
{
    // The lazy unmount detaches the folder even while a file on it is open. It runs before the
    // members are destroyed, so the temporary folders are removed only after the mount is off
    // them.
    if (m_isMounted)
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
}

std::optional<QString> SmallFileSystem::mount(int kilobytes, const QString &folder)
{
    return mountOver(folder, QStringLiteral("tmpfs"), QStringLiteral("size=%1k,mode=0700").arg(kilobytes));
}

std::optional<QString> SmallFileSystem::mountWithoutRoomAhead()
{
    return mountOver({}, QStringLiteral("ramfs"), QStringLiteral("mode=0700"));
}

std::optional<QString> SmallFileSystem::mountExt4(int kilobytes)
{
    if (!m_imageFolder.isValid())
        return QStringLiteral("no temporary folder for the image");
    QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.ext4"));
    if (mkfs.isEmpty()) // outside root's PATH
        mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.ext4"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (mkfs.isEmpty())
        return QStringLiteral("no mkfs.ext4");
    const QString image = QDir(m_imageFolder.path()).filePath(QStringLiteral("disk.ext4"));
    QFile file(image);
    // Resizing sets the image's length without writing data: 4096 kilobytes give 4194304 bytes.
    // Widening before the multiplication keeps a large size from overflowing int.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(kilobytes) * 1024))
        return QStringLiteral("no room for the image: ") + file.errorString();
    file.close();
    // No blocks kept for root, so a test run as root is told what it can take.
    QProcess making;
    // -F lets mkfs work on a regular file instead of a block device, without asking.
    making.start(mkfs, {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-m"), QStringLiteral("0"), image});
    if (!making.waitForFinished(30000) || making.exitStatus() != QProcess::NormalExit || making.exitCode() != 0)
        return QStringLiteral("mkfs.ext4 failed: ") + QString::fromLocal8Bit(making.readAllStandardError()).trimmed();
    return mountOver({}, QStringLiteral("ext4"), QStringLiteral("loop"), image);
}

std::optional<QString> SmallFileSystem::mountOver(const QString &folder, const QString &type, const QString &options,
                                                  const QString &source)
{
    if (!m_folder.isValid())
        return QStringLiteral("no temporary folder");
    if (QStandardPaths::findExecutable(QStringLiteral("mount")).isEmpty())
        return QStringLiteral("no mount command");
    const QString mountPoint = folder.isEmpty() ? m_folder.path() : folder;
    // A tmpfs or ramfs has no device behind it, so its type name stands in as the source argument
    // that mount expects.
    if (std::optional<QString> failure =
            runMount({QStringLiteral("-t"), type, QStringLiteral("-o"), options, source.isEmpty() ? type : source,
                      mountPoint}))
        return QStringLiteral("mounting a %1 failed (needs root): ").arg(type) + *failure;
    // Set only after success, so after a failed mount the destructor has nothing to undo.
    m_mountPoint = mountPoint;
    m_isMounted = true;
    return std::nullopt;
}

std::optional<QString> SmallFileSystem::setReadOnly(bool isReadOnly)
{
    if (!m_isMounted)
        return QStringLiteral("not mounted");
    const QString options = isReadOnly ? QStringLiteral("remount,ro") : QStringLiteral("remount,rw");
    if (std::optional<QString> failure = runMount({QStringLiteral("-o"), options, m_mountPoint}))
        return QStringLiteral("mounting it again (%1) failed: ").arg(options) + *failure;
    return std::nullopt;
}

bool SmallFileSystem::fill()
{
    QFile filler(fillerPath(m_mountPoint));
    // Unbuffered, so each write reports at once what the disk took. Appending lets a second call
    // go on from an existing filler.
    if (!filler.open(QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, '\0');
    // Whole blocks first, then single bytes until the last one is taken.
    while (filler.write(block) == block.size()) {
    }
    while (filler.write(block.constData(), 1) == 1) {
    }
    // The final write is expected to fail, so success is judged by whether the filler holds
    // anything.
    return filler.size() > 0;
}

bool SmallFileSystem::fillAllBut(qint64 bytes)
{
    if (!fill())
        return false;
    QFile filler(fillerPath(m_mountPoint));
    // Shortens the filler from its end: one of 500000 bytes with 10000 asked for is cut to 490000.
    // The file system frees whole blocks, so the room gained is approximate.
    return filler.size() > bytes && filler.resize(filler.size() - bytes);
}

qint64 SmallFileSystem::freeBytes() const
{
    return QStorageInfo(m_mountPoint).bytesAvailable();
}

void SmallFileSystem::free()
{
    QFile::remove(fillerPath(m_mountPoint));
}

} // namespace talvenor::testing
