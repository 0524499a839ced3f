#pragma once

#include <QByteArray>
#include <QString>

namespace talvenor {

// Reads a preference suite's file when the suite opens. The store trusts what it reports about
// the file; tests substitute one that reports a file as unreadable, which permissions cannot
// arrange for a test running as root. Only a regular file of at most kMaximumBytes is read:
// anything else (a FIFO, a link to a device, a folder, a file far larger than any suite) is
// `refused` without a byte read, so it can neither hold up nor exhaust the program.
class PreferenceFileReader {
public:
    // Far above any suite the program writes (a full glossary is a few megabytes).
    static constexpr qint64 kMaximumBytes = 32 * 1024 * 1024;

    enum class Status { missing, read, unreadable, refused };
    struct Result {
        Status status = Status::missing;
        QByteArray bytes;
        QString error; // why the file could not be read, or a sentence saying why it was refused
    };

    virtual ~PreferenceFileReader() = default;
    virtual Result read(const QString &filePath) const;

    // The reader of the file system.
    static const PreferenceFileReader &files();
};

} // namespace talvenor
