#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace talvenor::testing {

// Turns animations on or off in GTK's settings of the test desktop's user, as a settings program
// writes them; the program follows the file while it runs. Returns the file written, empty when
// it could not be written.
inline QString writeDesktopAnimationsSetting(bool enabled)
{
    const QString folder = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("gtk-3.0"));
    if (!QDir().mkpath(folder))
        return {};
    QFile settings(QDir(folder).filePath(QStringLiteral("settings.ini")));
    if (!settings.open(QIODevice::WriteOnly))
        return {};
    settings.write(enabled ? "[Settings]\ngtk-enable-animations=true\n" : "[Settings]\ngtk-enable-animations=false\n");
    return settings.fileName();
}

} // namespace talvenor::testing
