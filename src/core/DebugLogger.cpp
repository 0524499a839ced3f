#include "core/DebugLogger.h"

#include "core/MainThreadQueue.h"

#include <QCoreApplication>
#include <QDebug>

namespace talvenor {

DebugLogger::DebugLogger(QObject *parent)
    : QObject(parent)
{
}

DebugLogger &DebugLogger::shared()
{
    // The logger lives on the application's thread whichever thread asks for it first; it is
    // never destroyed, so late lines at shutdown still have somewhere to go.
    static DebugLogger *logger = [] {
        auto *created = new DebugLogger;
        if (QCoreApplication *application = QCoreApplication::instance())
            created->moveToThread(application->thread());
        return created;
    }();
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
    MainThreadQueue::shared().post(this, [this, message] { log(message); });
}

QString DebugLogger::formatTime(const QDateTime &timestamp)
{
    return timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

} // namespace talvenor
