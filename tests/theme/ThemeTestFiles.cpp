/*
 * Builds PNG images, ZIP archives and a full theme record whose bytes a test can control. Images
 * come from Qt's PNG writer and are then cut open after their header to take one more chunk.
 * Archive entries are deflated here with zlib and handed to QuaZip already compressed, which is
 * what lets an entry declare a size or CRC that its data does not have. The functions share no
 * state.
 */
#include "ThemeTestFiles.h"

#include "ThemeFixtures.h"
#include "theme/ThemeFontCheck.h"
#include "theme/ThemeJsonCoding.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QtEndian>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <zlib.h>

#include <sys/resource.h>

#include <stdexcept>

namespace talvenor::testing {

namespace {

void appendBigEndian32(QByteArray &out, quint32 value)
{
    const quint32 big = qToBigEndian(value);
    out.append(reinterpret_cast<const char *>(&big), 4);
}

quint32 crcOf(const QByteArray &data)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

// The length field counts the data alone, while the CRC covers type and data but not the length.
// Five bytes of data give a length of 5 and a chunk of 17 bytes. `type` must point to at least
// four characters.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray chunk;
    appendBigEndian32(chunk, quint32(data.size()));
    const QByteArray typeAndData = QByteArray(type, 4) + data;
    chunk.append(typeAndData);
    appendBigEndian32(chunk, crcOf(typeAndData));
    return chunk;
}

// Raw Deflate (no zlib header), as a ZIP entry holds it.
QByteArray deflateRaw(const QByteArray &data)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound depends on the stream's settings, so it is asked after the init. With that much
    // room a single Z_FINISH call takes in all the input, and total_out gives the length to cut
    // the buffer to.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// The final `true` opens the entry in raw mode: QuaZip stores the bytes as they come and takes
// size and CRC from the arguments instead of computing them. `compressed` must therefore already
// be raw Deflate data.
void addRawEntry(QuaZip &zip, const QString &path, const QByteArray &compressed, quint64 declaredSize,
                 quint32 declaredCrc, quint32 externalAttributes)
{
    QuaZipNewInfo info(path);
    info.uncompressedSize = declaredSize;
    info.externalAttr = externalAttributes;
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::WriteOnly, info, nullptr, declaredCrc, Z_DEFLATED, Z_BEST_COMPRESSION, true))
        throw std::runtime_error("cannot add a crafted entry");
    file.write(compressed);
    file.close();
}

} // namespace

QByteArray pngImage(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray pngWithChunk(const QByteArray &png, const char *type, const QByteArray &data)
{
    // Signature (8) and the header chunk (4 + 4 + 13 + 4).
    constexpr qsizetype kAfterHeader = 33;
    return png.left(kAfterHeader) + pngChunk(type, data) + png.mid(kAfterHeader);
}

QByteArray pngOfSize(qsizetype bytes)
{
    // `bytes` has to be at least the small image's size plus 12. If that image took 100 bytes, a
    // request for 1000 would get 888 bytes of padding. The lower-case first letter of the chunk
    // type marks it as ancillary, so decoders may skip it.
    const QByteArray small = pngImage(8, 8);
    // A chunk adds 12 bytes around its data.
    return pngWithChunk(small, "zzPd", QByteArray(bytes - small.size() - 12, 'p'));
}

void writeCraftedArchive(const QString &path, const QList<CraftedEntry> &entries)
{
    if (entries.isEmpty()) {
        // The end-of-central-directory record alone, as archivers write an empty archive.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot create an empty archive");
        file.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
        return;
    }
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        throw std::runtime_error("cannot create a crafted archive");
    for (const CraftedEntry &entry : entries) {
        addRawEntry(zip, entry.path, deflateRaw(entry.data), entry.declaredSize.value_or(quint64(entry.data.size())),
                    entry.declaredCrc.value_or(crcOf(entry.data)), entry.externalAttributes);
    }
    zip.close();
}

void writeBombArchive(const QString &path, const QString &entryPath, qint64 inflatedBytes, quint64 declaredSize)
{
    // Deflated piece by piece, so the test itself never holds the inflated size.
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray compressed;
    QByteArray out(1 << 16, Qt::Uninitialized);
    for (qint64 left = inflatedBytes; left >= 0; left -= zeros.size()) {
        // The last piece needs Z_FINISH, or the stream would have no end. For 2.5 MiB the pieces
        // are 1, 1 and 0.5 MiB; an exact 2 MiB finishes on its second full piece, and zero bytes
        // still get one finishing call.
        const bool isLast = left <= zeros.size();
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        stream.avail_in = uInt(std::min<qint64>(left, zeros.size()));
        // A full output buffer means deflate may hold more, so it is called again until it leaves
        // room.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, isLast ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(out.constData(), out.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
        if (isLast)
            break;
    }
    deflateEnd(&stream);
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        throw std::runtime_error("cannot create a bomb archive");
    // The CRC is taken over a real buffer of the declared size, so a large `declaredSize` costs
    // that much memory.
    addRawEntry(zip, entryPath, compressed, declaredSize, crcOf(QByteArray(qsizetype(declaredSize), '\0')),
                0100644u << 16);
    zip.close();
}

ThemeRecord maximalThemeRecord()
{
    ThemeRecord record;
    record.definition = themeJson::decode<ThemeDefinition>(maximalThemeManifest());
    record.definition.typography.font = {ThemeFontSourceKind::embedded, QStringLiteral("FixtureSans-Bold"),
                                         ThemeFontFormat::ttf};
    record.assets = {{ThemeAssetRole::capsuleBackground, pngImage(190, 44, QColor(10, 20, 30))},
                     {ThemeAssetRole::capsuleForeground, pngImage(64, 32, QColor(200, 20, 30, 128))},
                     {ThemeAssetRole::panelBackground, pngImage(320, 200, QColor(240, 240, 240))},
                     {ThemeAssetRole::panelForeground, pngImage(48, 48, QColor(0, 120, 0, 64))}};
    record.fontAsset = themeFontCheck::checkFont(trueTypeFont(QStringLiteral("FixtureSans-Bold")), ThemeFontFormat::ttf);
    return record;
}

// Linux gives ru_maxrss in KiB, hence the factor. The value is a high-water mark that never falls,
// so only its growth across a step is telling.
qint64 peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

} // namespace talvenor::testing
