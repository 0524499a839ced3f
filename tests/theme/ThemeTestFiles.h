#pragma once

#include "ThemeTestFonts.h"
#include "theme/ThemeRecord.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// Files made for the theme tests: images, fonts and ZIP archives crafted entry by entry, lies
// included.
namespace talvenor::testing {

QByteArray pngImage(int width, int height, QColor color = QColor(40, 90, 200));
// The PNG with one more chunk right after its header chunk.
QByteArray pngWithChunk(const QByteArray &png, const char *type, const QByteArray &data);
// A valid PNG of exactly `bytes` bytes, padded with an ancillary chunk.
QByteArray pngOfSize(qsizetype bytes);

struct CraftedEntry {
    QString path;
    QByteArray data;
    // What the archive claims; the real size and CRC of `data` when absent.
    std::optional<quint64> declaredSize = std::nullopt;
    std::optional<quint32> declaredCrc = std::nullopt;
    // Unix mode in the high half, MS-DOS attributes in the low half.
    quint32 externalAttributes = 0100644u << 16;
};

void writeCraftedArchive(const QString &path, const QList<CraftedEntry> &entries);
// One entry whose Deflate stream inflates to `inflatedBytes` zeros while it declares
// `declaredSize` bytes and the CRC of what it declares.
void writeBombArchive(const QString &path, const QString &entryPath, qint64 inflatedBytes, quint64 declaredSize);

// The maximal fixture's definition with images for its four layers and an embedded TrueType
// font named as its manifest says.
ThemeRecord maximalThemeRecord();

// The process's peak resident memory so far.
qint64 peakResidentBytes();

} // namespace talvenor::testing
