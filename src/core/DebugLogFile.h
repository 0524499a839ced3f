#pragma once

#include <QDateTime>
#include <QString>

namespace talvenor {

class Clock;

// The plain-text debug log "Talvenor_debug.log" in the user's caches folder: one line per
// record, "[<UTC time, ISO-8601, whole seconds>] <message>", appended and never truncated.
class DebugLogFile {
public:
    static constexpr auto kFileName = "Talvenor_debug.log";

    DebugLogFile(QString filePath, const Clock &clock);

    QString filePath() const { return m_filePath; }
    // Appends one line; false (and the line is lost) when the file cannot be written or there
    // is no path.
    bool append(const QString &message) const;

    static QString formatLine(const QDateTime &time, const QString &message);
    // "<XDG cache home>/Talvenor_debug.log", computed once per process; empty when the
    // caches folder cannot be determined.
    static QString defaultFilePath();

private:
    QString m_filePath;
    const Clock &m_clock;
};

// The process's debug log file.
QString debugLogFilePath();

} // namespace talvenor
