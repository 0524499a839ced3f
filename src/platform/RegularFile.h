#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace talvenor {

// Opening files that arrive from outside the program (packages the user opened, files left in
// its folders): only a regular file of a bounded size is opened, checked on the open handle, so
// a FIFO, a device, a directory or a link to one never blocks the caller or feeds it without end.
// Any thread.
namespace regularFile {

enum class Refusal {
    none,
    missing,     // nothing at the path
    notRegular,  // a FIFO, socket, device or directory (after following links)
    tooLarge,    // larger than the caller's bound
    unreadable,  // exists but cannot be opened or read (the detail says why)
};

struct Opening {
    Refusal refusal = Refusal::none;
    QString detail; // the system's reason when unreadable
    qint64 size = 0;
};

// Opens `path` read-only into `file` (not open yet) when it is a regular file of at most
// `maximumBytes`; otherwise `file` stays closed and the result says why.
Opening open(QFile &file, const QString &path, qint64 maximumBytes);

struct Contents {
    Refusal refusal = Refusal::none;
    QString detail;
    QByteArray bytes;
};

// The whole file, read only after the checks of open(); a file that grows past the bound while
// it is read is refused as too large.
Contents read(const QString &path, qint64 maximumBytes);

// A sentence for the log and the user: "<path> is not a regular file.", ….
QString describe(Refusal refusal, const QString &path, qint64 maximumBytes, const QString &detail = {});

} // namespace regularFile

} // namespace talvenor
