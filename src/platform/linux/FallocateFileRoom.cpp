#include "platform/FileRoom.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace talvenor {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

fileRoom::Reservation fileRoom::reserve(const QFileDevice &file, qint64 offset, qint64 length)
{
    const int descriptor = file.handle();
    if (descriptor < 0)
        return {Outcome::failed, QStringLiteral("the file is not open")};
    // FALLOC_FL_KEEP_SIZE: the blocks are the file's, but its size, and so what it reads as, stays.
    int result = 0;
    do {
        result = ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(length));
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return {Outcome::reserved, {}};
    const int error = errno;
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return {Outcome::noRoom, systemReason(error)};
    case EOPNOTSUPP:
    case ENOSYS:
        return {Outcome::unsupported, systemReason(error)};
    default:
        return {Outcome::failed, systemReason(error)};
    }
}

std::optional<qint64> fileRoom::freeBytes(const QFileDevice &file)
{
    const int descriptor = file.handle();
    struct statvfs disk {};
    if (descriptor < 0 || ::fstatvfs(descriptor, &disk) != 0)
        return std::nullopt;
    // What an unprivileged user may take: the blocks the file system keeps for root are left out.
    // A file system that makes up its figures (a network or user-space one) may name more than a
    // qint64 holds: that is as good as no limit.
    qint64 bytes = 0;
    if (__builtin_mul_overflow(disk.f_bavail, disk.f_frsize, &bytes))
        return std::numeric_limits<qint64>::max();
    return bytes;
}

std::optional<QString> fileRoom::releaseBeyondEnd(const QFileDevice &file)
{
    const int descriptor = file.handle();
    if (descriptor < 0)
        return QStringLiteral("the file is not open");
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return systemReason(errno);
    // Cutting a file to the size it has frees the blocks held past its end. Punching a hole there
    // would not do on ext4, which clamps a hole to the file's size.
    int result = 0;
    do {
        result = ::ftruncate(descriptor, status.st_size);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return systemReason(errno);
    return std::nullopt;
}

} // namespace talvenor
