#pragma once

#include "platform/MotionPreferences.h"

#include <QDBusVariant>
#include <QFileSystemWatcher>

namespace talvenor {

// The desktop's reduce-motion setting, read at creation and followed afterwards: the settings
// portal announces its changes on the session bus, and GTK's settings files are watched (their
// folders too, since an editor replaces the file and a first setting creates it). Main thread
// only.
class DesktopMotionWatch final : public MotionPreferences {
    Q_OBJECT
public:
    DesktopMotionWatch();

private Q_SLOTS:
    void handlePortalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void watchSettingsFiles();
    void readAgain();

    QFileSystemWatcher m_files;
};

} // namespace talvenor
