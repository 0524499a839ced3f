/*
 * Keeps the latest debug messages in one shared in-memory list, echoing each to Qt's message
 * output and signalling the change, with the oldest dropped beyond kCapacity.
 */
#include "app/core/DebugLogger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

namespace talvenor {

DebugLogger::DebugLogger(QObject *parent)
    : QObject(parent)
{
}

DebugLogger &DebugLogger::shared()
{
    static DebugLogger *logger = new DebugLogger(QCoreApplication::instance());
    return *logger;
}

void DebugLogger::log(const QString &message)
{
    m_entries.append(Entry{QUuid::createUuid(), QDateTime::currentDateTime(), message});
    if (m_entries.size() > kCapacity)
        m_entries.remove(0, m_entries.size() - kCapacity);
    qInfo().noquote() << QStringLiteral("[Debug] ") + message;
    Q_EMIT entriesChanged();
}

void DebugLogger::logFromAnyThread(const QString &message)
{
    // Queued even for a caller on the logger's own thread, so m_entries changes only after this
    // returns and the list needs no lock.
    QMetaObject::invokeMethod(this, [this, message] { log(message); }, Qt::QueuedConnection);
}

QString DebugLogger::formatTime(const QDateTime &timestamp)
{
    return timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

} // namespace talvenor
