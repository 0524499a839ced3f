#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

namespace talvenor {

// Starts a new instance of the program after a permission grant that only a new process
// sees. Success is announced with permissionRestartReady (the delegate then quits without
// asking); failure with permissionRestartFailed (the program keeps running). Main thread only.
class PermissionRelauncher : public QObject {
    Q_OBJECT
public:
    using Launcher = std::function<bool(const QString &program, const QStringList &arguments)>;

    PermissionRelauncher(QString executablePath, qint64 ownPid, Launcher launcher = {}, QObject *parent = nullptr);

    bool isInProgress() const { return m_isInProgress; }
    // One relaunch at a time: a second request while one runs is ignored.
    void requestPermissionRelaunch();
    void restartAfterPermissionChange();

Q_SIGNALS:
    void permissionRestartReady();
    void permissionRestartFailed();

private:
    QString m_executablePath;
    qint64 m_ownPid;
    Launcher m_launcher;
    bool m_isInProgress = false;
};

} // namespace talvenor
