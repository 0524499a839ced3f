#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUuid>

namespace talvenor {

// The recording path's diagnostic log: the newest 500 lines in memory, each also written to
// the system log as "[Debug] <line>". Main thread only; other threads hand their line over
// with logFromAnyThread().
class DebugLogger : public QObject {
    Q_OBJECT
    Q_PROPERTY(int entryCount READ entryCount NOTIFY entriesChanged)
public:
    static constexpr int kCapacity = 500;

    struct Entry {
        QUuid id;
        QDateTime timestamp;
        QString message;
    };

    explicit DebugLogger(QObject *parent = nullptr);

    // The process-wide logger, created on first use on the main thread.
    static DebugLogger &shared();

    void log(const QString &message);
    // Queues the line to the logger's thread; safe from the audio or any worker thread.
    void logFromAnyThread(const QString &message);

    const QList<Entry> &entries() const { return m_entries; }
    int entryCount() const { return int(m_entries.size()); }

    // Entry times as shown in the debug views: "HH:mm:ss.SSS", local time.
    static QString formatTime(const QDateTime &timestamp);

Q_SIGNALS:
    void entriesChanged();

private:
    QList<Entry> m_entries;
};

} // namespace talvenor
