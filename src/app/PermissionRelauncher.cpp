/*
 * Starts another instance of the program with this process's pid on its command line and reports
 * by signal whether the start worked. A flag held until the signal has been emitted keeps further
 * requests out.
 */
#include "app/PermissionRelauncher.h"

#include "app/PermissionRelaunch.h"

#include <QProcess>
#include <QTimer>

namespace talvenor {

PermissionRelauncher::PermissionRelauncher(QString executablePath, qint64 ownPid, Launcher launcher, QObject *parent)
    : QObject(parent)
    , m_executablePath(std::move(executablePath))
    , m_ownPid(ownPid)
    , m_launcher(launcher ? std::move(launcher) : Launcher([](const QString &program, const QStringList &arguments) {
        // Started directly, never through a shell.
        return QProcess::startDetached(program, arguments);
    }))
{
}

void PermissionRelauncher::requestPermissionRelaunch()
{
    if (m_isInProgress)
        return;
    m_isInProgress = true;
    // Runs from the event loop after the caller has returned, and not at all if this object is
    // destroyed first.
    QTimer::singleShot(0, this, &PermissionRelauncher::restartAfterPermissionChange);
}

void PermissionRelauncher::restartAfterPermissionChange()
{
    // Set here as well, for a direct call that did not come through the request.
    m_isInProgress = true;
    if (m_launcher(m_executablePath, permissionRelaunch::childArguments(m_ownPid)))
        Q_EMIT permissionRestartReady();
    else
        Q_EMIT permissionRestartFailed();
    m_isInProgress = false;
}

} // namespace talvenor
