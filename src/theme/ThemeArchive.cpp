#include "theme/ThemeArchive.h"

#include "platform/RegularFile.h"
#include "theme/ThemeError.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>

#include <QFile>

#include <sys/stat.h>

namespace talvenor {

namespace {

constexpr auto kArchiveUnreadable = "Theme package could not be opened.";
constexpr auto kArchiveTooLarge = "Theme package is too large.";
constexpr auto kArchiveNotRegular = "Theme package is not a regular file.";
constexpr auto kArchiveDamaged = "Theme package is damaged.";
constexpr auto kArchiveUnwritable = "Theme package could not be written.";
// The MS-DOS attribute bit of a folder, in the low byte of the external attributes.
constexpr quint32 kDosDirectoryAttribute = 0x10;
// The end-of-central-directory record without a comment.
constexpr qint64 kEmptyArchiveBytes = 22;

[[noreturn]] void failArchive(const char *message)
{
    throw ThemeFileError(QString::fromLatin1(message));
}

ThemeArchiveEntry::Kind entryKind(const QuaZipFileInfo64 &info)
{
    const quint32 unixMode = info.externalAttr >> 16;
    if (info.isSymbolicLink() || S_ISLNK(unixMode))
        return ThemeArchiveEntry::Kind::symbolicLink;
    if (info.name.endsWith(u'/') || S_ISDIR(unixMode) || (info.externalAttr & kDosDirectoryAttribute))
        return ThemeArchiveEntry::Kind::directory;
    return ThemeArchiveEntry::Kind::file;
}

// QuaZip refuses an archive without entries, which archivers write as the end record alone.
bool isEmptyArchive(QFile &file)
{
    if (file.size() != kEmptyArchiveBytes || !file.seek(0))
        return false;
    const QByteArray record = file.read(kEmptyArchiveBytes);
    // Signature, then the entry counts (bytes 8 to 11) are zero.
    return record.startsWith("PK\x05\x06") && record.mid(8, 4) == QByteArray(4, '\0');
}

} // namespace

ThemeArchiveReader::ThemeArchiveReader(const QString &filePath, qint64 maximumBytes)
{
    // Only a regular file is opened, and its size is known before a byte is read: a FIFO or a
    // device under a package's name neither blocks nor feeds the reader without end.
    const regularFile::Opening opening = regularFile::open(m_file, filePath, maximumBytes);
    if (opening.refusal == regularFile::Refusal::tooLarge)
        failArchive(kArchiveTooLarge);
    if (opening.refusal == regularFile::Refusal::notRegular)
        failArchive(kArchiveNotRegular);
    if (opening.refusal != regularFile::Refusal::none)
        failArchive(kArchiveUnreadable);
    m_zip = std::make_unique<QuaZip>(&m_file);
    if (m_zip->open(QuaZip::mdUnzip))
        return;
    m_zip.reset();
    // The archive reader may have closed the file on its failure; the check reads it afresh.
    QFile again;
    if (regularFile::open(again, filePath, maximumBytes).refusal != regularFile::Refusal::none || !isEmptyArchive(again))
        failArchive(kArchiveUnreadable);
}

ThemeArchiveReader::~ThemeArchiveReader() = default;

bool ThemeArchiveReader::next()
{
    if (!m_zip)
        return false;
    const bool hasEntry = m_isStarted ? m_zip->goToNextFile() : m_zip->goToFirstFile();
    m_isStarted = true;
    if (!hasEntry) {
        // An empty archive ends at once; any other failure to move on is damage.
        if (m_zip->getZipError() != UNZ_OK && m_zip->getZipError() != UNZ_END_OF_LIST_OF_FILE)
            failArchive(kArchiveDamaged);
        return false;
    }
    QuaZipFileInfo64 info;
    if (!m_zip->getCurrentFileInfo(&info))
        failArchive(kArchiveDamaged);
    m_entry = {info.name, entryKind(info), info.uncompressedSize};
    return true;
}

QByteArray ThemeArchiveReader::extract()
{
    QuaZipFile file(m_zip.get());
    if (!file.open(QIODevice::ReadOnly))
        failArchive(kArchiveDamaged);
    const qint64 declared = qint64(m_entry.declaredSize);
    QByteArray data;
    // Reserved up to a bound: the declared size is the archive's claim, not yet a fact.
    data.reserve(qsizetype(std::min<qint64>(declared, qint64(1) << 20)));
    char chunk[kChunkBytes];
    // One byte past the declared size is enough to know the archive lied.
    while (data.size() <= declared) {
        const qint64 read = file.read(chunk, std::min<qint64>(kChunkBytes, declared + 1 - data.size()));
        if (read < 0)
            failArchive(kArchiveDamaged);
        if (read == 0)
            break;
        data.append(chunk, qsizetype(read));
    }
    file.close();
    // The CRC is compared when the last declared byte has been read; a mismatch shows here.
    if (data.size() != declared || file.getZipError() != UNZ_OK)
        failArchive(kArchiveDamaged);
    return data;
}

ThemeArchiveWriter::ThemeArchiveWriter(const QString &filePath)
    : m_zip(std::make_unique<QuaZip>(filePath))
{
    m_zip->setUtf8Enabled(true);
    if (!m_zip->open(QuaZip::mdCreate))
        failArchive(kArchiveUnwritable);
}

ThemeArchiveWriter::~ThemeArchiveWriter() = default;

void ThemeArchiveWriter::addFile(const QString &path, const QByteArray &data, const QDateTime &modified)
{
    QuaZipNewInfo info(path);
    info.dateTime = modified;
    info.externalAttr = 0;
    info.uncompressedSize = quint64(data.size());
    QuaZipFile file(m_zip.get());
    if (!file.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION))
        failArchive(kArchiveUnwritable);
    for (qsizetype offset = 0; offset < data.size(); offset += ThemeArchiveReader::kChunkBytes) {
        const qsizetype length = std::min<qsizetype>(ThemeArchiveReader::kChunkBytes, data.size() - offset);
        if (file.write(data.constData() + offset, length) != length)
            failArchive(kArchiveUnwritable);
    }
    file.close();
    if (file.getZipError() != ZIP_OK)
        failArchive(kArchiveUnwritable);
}

void ThemeArchiveWriter::finish()
{
    m_zip->close();
    if (m_zip->getZipError() != ZIP_OK)
        failArchive(kArchiveUnwritable);
}

} // namespace talvenor
