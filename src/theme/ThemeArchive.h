#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <memory>

class QuaZip;

namespace talvenor {

struct ThemeArchiveEntry {
    enum class Kind { file, directory, symbolicLink };

    QString path;
    Kind kind = Kind::file;
    // The uncompressed size the archive declares; an archive may lie about it.
    quint64 declaredSize = 0;
};

// Reads a ZIP archive entry by entry, in the order of its central directory. Nothing is written
// anywhere: entries are extracted into memory, never more bytes than they declare, and with
// their CRC-32 checked. Only a regular file of at most `maximumBytes` is opened ("Theme package
// is not a regular file.", "Theme package is too large."). Failures throw ThemeFileError. One
// thread at a time.
class ThemeArchiveReader {
public:
    static constexpr qint64 kChunkBytes = 0x4000;

    ThemeArchiveReader(const QString &filePath, qint64 maximumBytes);
    ~ThemeArchiveReader();
    ThemeArchiveReader(const ThemeArchiveReader &) = delete;
    ThemeArchiveReader &operator=(const ThemeArchiveReader &) = delete;

    // Moves to the next entry; false after the last one.
    bool next();
    const ThemeArchiveEntry &entry() const { return m_entry; }
    // The current entry's bytes. Callers have checked its declared size against their limit;
    // a stream that inflates past the declared size, stops short of it or fails its CRC fails
    // here, so a package that lies about its sizes never takes more memory than it declares.
    QByteArray extract();

private:
    // Buffered: the archive reader asks for its headers a few bytes at a time.
    QFile m_file;
    std::unique_ptr<QuaZip> m_zip;
    ThemeArchiveEntry m_entry;
    bool m_isStarted = false;
};

// Writes a new ZIP archive: Deflate entries with their modification time and no permissions.
// Failures throw ThemeFileError and leave what was written so far.
class ThemeArchiveWriter {
public:
    explicit ThemeArchiveWriter(const QString &filePath);
    ~ThemeArchiveWriter();
    ThemeArchiveWriter(const ThemeArchiveWriter &) = delete;
    ThemeArchiveWriter &operator=(const ThemeArchiveWriter &) = delete;

    void addFile(const QString &path, const QByteArray &data, const QDateTime &modified);
    // Writes the central directory.
    void finish();

private:
    std::unique_ptr<QuaZip> m_zip;
};

} // namespace talvenor
