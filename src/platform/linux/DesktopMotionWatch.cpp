#include "platform/linux/DesktopMotionWatch.h"

#include "platform/linux/DesktopMotionPreferences.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace talvenor {

DesktopMotionWatch::DesktopMotionWatch()
    : MotionPreferences(DesktopMotionPreferences::readReduceMotion())
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.connect(QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
                    QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"), this,
                    SLOT(handlePortalSettingChanged(QString, QString, QDBusVariant)));
    }
    connect(&m_files, &QFileSystemWatcher::fileChanged, this, &DesktopMotionWatch::readAgain);
    connect(&m_files, &QFileSystemWatcher::directoryChanged, this, &DesktopMotionWatch::readAgain);
    watchSettingsFiles();
}

void DesktopMotionWatch::handlePortalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group != QLatin1String("org.gnome.desktop.interface") || key != QLatin1String("enable-animations"))
        return;
    const QVariant enabled = value.variant();
    if (enabled.userType() == QMetaType::Bool)
        setReduceMotion(!enabled.toBool());
}

// The configuration folder, each GTK folder in it, and each settings file that exists now.
void DesktopMotionWatch::watchSettingsFiles()
{
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QStringList paths;
    if (QFileInfo(configHome).isDir())
        paths << configHome;
    for (const char *folder : {"gtk-4.0", "gtk-3.0"}) {
        const QString gtk = QDir(configHome).filePath(QLatin1String(folder));
        if (QFileInfo(gtk).isDir())
            paths << gtk;
        const QString settings = QDir(gtk).filePath(QStringLiteral("settings.ini"));
        if (QFileInfo::exists(settings))
            paths << settings;
    }
    const QStringList watched = m_files.files() + m_files.directories();
    for (const QString &path : paths) {
        if (!watched.contains(path))
            m_files.addPath(path);
    }
}

void DesktopMotionWatch::readAgain()
{
    // A replaced file leaves the watch, and a new folder or file joins it.
    watchSettingsFiles();
    setReduceMotion(DesktopMotionPreferences::readReduceMotion());
}

} // namespace talvenor
