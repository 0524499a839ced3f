#include "platform/RegularFile.h"

#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvenor {

regularFile::Opening regularFile::open(QFile &file, const QString &path, qint64 maximumBytes)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. It does not change
    // how a regular file reads.
    const QByteArray native = QFile::encodeName(path);
    const int descriptor = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return {Refusal::missing, {}, 0};
        return {Refusal::unreadable, QString::fromLocal8Bit(std::strerror(error)), 0};
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const int error = errno;
        ::close(descriptor);
        return {Refusal::unreadable, QString::fromLocal8Bit(std::strerror(error)), 0};
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return {Refusal::notRegular, {}, 0};
    }
    if (status.st_size > maximumBytes) {
        ::close(descriptor);
        return {Refusal::tooLarge, {}, qint64(status.st_size)};
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0)
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return {Refusal::unreadable, file.errorString(), 0};
    }
    return {Refusal::none, {}, qint64(status.st_size)};
}

regularFile::Contents regularFile::read(const QString &path, qint64 maximumBytes)
{
    QFile file;
    const Opening opening = open(file, path, maximumBytes);
    if (opening.refusal != Refusal::none)
        return {opening.refusal, opening.detail, {}};
    // The measured size and one byte more first, then pieces up to one byte past the bound (which
    // tells a file that grew since it was measured): asking QFile for the bound at once would
    // reserve all of it, however small the file, and the answer would keep that reserve.
    constexpr qint64 kChunkBytes = 64 * 1024;
    const qint64 limit = maximumBytes + 1;
    const qint64 expected = std::min(opening.size + 1, limit);
    QByteArray bytes;
    bytes.reserve(qsizetype(expected));
    while (bytes.size() < limit) {
        const qsizetype before = bytes.size();
        const qint64 wanted = before < expected ? expected - before : std::min(kChunkBytes, limit - before);
        bytes.resize(before + qsizetype(wanted));
        const qint64 got = file.read(bytes.data() + before, wanted);
        if (got < 0)
            return {Refusal::unreadable, file.errorString(), {}};
        bytes.resize(before + qsizetype(got));
        if (got == 0)
            break;
    }
    if (bytes.size() > maximumBytes)
        return {Refusal::tooLarge, {}, {}};
    return {Refusal::none, {}, std::move(bytes)};
}

QString regularFile::describe(Refusal refusal, const QString &path, qint64 maximumBytes, const QString &detail)
{
    switch (refusal) {
    case Refusal::none:
        return {};
    case Refusal::missing:
        return QStringLiteral("%1 does not exist.").arg(path);
    case Refusal::notRegular:
        return QStringLiteral("%1 is not a regular file (a folder, device, pipe or socket), so it was not read.")
            .arg(path);
    case Refusal::tooLarge:
        return QStringLiteral("%1 is larger than %2, so it was not read.")
            .arg(path, QLocale::c().formattedDataSize(maximumBytes, 0, QLocale::DataSizeTraditionalFormat));
    case Refusal::unreadable:
        return QStringLiteral("%1 could not be read (%2).").arg(path, detail);
    }
    return {};
}

} // namespace talvenor
