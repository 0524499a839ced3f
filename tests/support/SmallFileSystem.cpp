#include "support/SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace talvenor::testing {

namespace {

QString fillerPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral(".filler"));
}

} // namespace

SmallFileSystem::~SmallFileSystem()
{
    if (m_isMounted)
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder.path()});
}

std::optional<QString> SmallFileSystem::mount(int kilobytes)
{
    if (!m_folder.isValid())
        return QStringLiteral("no temporary folder");
    if (QStandardPaths::findExecutable(QStringLiteral("mount")).isEmpty())
        return QStringLiteral("no mount command");
    QProcess mounting;
    mounting.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                             QStringLiteral("size=%1k,mode=0700").arg(kilobytes),
                                             QStringLiteral("tmpfs"), m_folder.path()});
    if (!mounting.waitForFinished(10000) || mounting.exitStatus() != QProcess::NormalExit || mounting.exitCode() != 0)
        return QStringLiteral("mounting a tmpfs failed (needs root): ") +
               QString::fromLocal8Bit(mounting.readAllStandardError()).trimmed();
    m_isMounted = true;
    return std::nullopt;
}

bool SmallFileSystem::fill()
{
    QFile filler(fillerPath(m_folder.path()));
    if (!filler.open(QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, '\0');
    // Whole blocks first, then single bytes until the last one is taken.
    while (filler.write(block) == block.size()) {
    }
    while (filler.write(block.constData(), 1) == 1) {
    }
    return filler.size() > 0;
}

void SmallFileSystem::free()
{
    QFile::remove(fillerPath(m_folder.path()));
}

} // namespace talvenor::testing
