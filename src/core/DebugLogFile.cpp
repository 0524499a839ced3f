/*
 * Appends time-stamped lines to a log file, opening and closing it for each record so that no
 * handle is kept between calls. The default path is worked out on first use and then shared.
 */
#include "core/DebugLogFile.h"

#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimeZone>

namespace talvenor {

// The clock is kept by reference and must outlive this object.
DebugLogFile::DebugLogFile(QString filePath, const Clock &clock)
    : m_filePath(std::move(filePath))
    , m_clock(clock)
{
}

QString DebugLogFile::formatLine(const QDateTime &time, const QString &message)
{
    // The literal Z is true only after the conversion to UTC: 14:30:05 at +02:00 is written as
    // 12:30:05Z.
    const QString stamp = time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
    return QLatin1Char('[') + stamp + QStringLiteral("] ") + message + QLatin1Char('\n');
}

bool DebugLogFile::append(const QString &message) const
{
    if (m_filePath.isEmpty())
        return false;
    // A plain append, not a rewrite: the file only ever grows by whole lines, and earlier
    // lines are never at risk.
    QFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray line = formatLine(m_clock.wallNow(), message).toUtf8();
    // Both sides count UTF-8 bytes, not characters; a failed write returns -1 and so gives false.
    return file.write(line) == line.size();
}

QString DebugLogFile::defaultFilePath()
{
    static const QString path = [] {
        const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (caches.isEmpty())
            return QString();
        // Opening a file for append does not create its folder, so the folder is made here.
        QDir().mkpath(caches);
        return QDir(caches).filePath(QLatin1String(kFileName));
    }();
    return path;
}

QString debugLogFilePath()
{
    return DebugLogFile::defaultFilePath();
}

} // namespace talvenor
