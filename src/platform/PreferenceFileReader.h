#pragma once

#include <QByteArray>
#include <QString>

namespace talvenor {

// Reads a preference suite's file when the suite opens. The store trusts what it reports about
// the file; tests substitute one that reports a file as unreadable, which permissions cannot
// arrange for a test running as root.
class PreferenceFileReader {
public:
    enum class Status { missing, read, unreadable };
    struct Result {
        Status status = Status::missing;
        QByteArray bytes;
        QString error; // why the file could not be read
    };

    virtual ~PreferenceFileReader() = default;
    virtual Result read(const QString &filePath) const;

    // The reader of the file system.
    static const PreferenceFileReader &files();
};

} // namespace talvenor
