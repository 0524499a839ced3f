#include "platform/InstanceLock.h"

#include "platform/ShellLogging.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace talvenor {

namespace {

// fcntl record locks rather than flock or QLockFile: F_GETLK names the holder's pid without
// touching the lock, the kernel drops the lock when the holder dies, and a stale file never
// needs cleaning up. The lock belongs to the process, so this object keeps the one descriptor
// it ever opens on the file (closing any descriptor of the file would release it).
class PosixInstanceLock final : public InstanceLock {
public:
    PosixInstanceLock(QString path, int fd)
        : m_path(std::move(path))
        , m_fd(fd)
    {
    }

    ~PosixInstanceLock() override { ::close(m_fd); }

    bool tryAcquire() override
    {
        if (m_isHeld)
            return true;
        struct flock request {};
        request.l_type = F_WRLCK;
        request.l_whence = SEEK_SET;
        if (::fcntl(m_fd, F_SETLK, &request) != 0)
            return false;
        m_isHeld = true;
        // The pid is only informative: F_GETLK is what other processes trust.
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        if (::ftruncate(m_fd, 0) != 0 || ::pwrite(m_fd, pid.constData(), size_t(pid.size()), 0) < 0)
            qCWarning(lcShell).noquote() << "[SingleInstance] cannot record the pid in" << m_path;
        return true;
    }

    bool isHeld() const override { return m_isHeld; }

    std::optional<qint64> otherHolder() const override
    {
        struct flock query {};
        query.l_type = F_WRLCK;
        query.l_whence = SEEK_SET;
        if (::fcntl(m_fd, F_GETLK, &query) != 0 || query.l_type == F_UNLCK)
            return std::nullopt;
        return qint64(query.l_pid);
    }

private:
    QString m_path;
    int m_fd;
    bool m_isHeld = false;
};

} // namespace

std::unique_ptr<InstanceLock> InstanceLock::create(const QString &directory, const QString &identifier)
{
    QString path = QDir(directory).filePath(identifier + QStringLiteral(".lock"));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(lcShell).noquote() << "[SingleInstance] cannot open" << path << std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<PosixInstanceLock>(std::move(path), fd);
}

} // namespace talvenor
