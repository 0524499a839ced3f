#include "platform/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace talvenor {

AppPaths::AppPaths(Roots roots, QString bundleIdentifier)
    : m_roots(std::move(roots))
    , m_bundleIdentifier(std::move(bundleIdentifier))
{
}

AppPaths AppPaths::fromEnvironment(const QString &bundleIdentifier)
{
    Roots roots;
    roots.dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    roots.cacheHome = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    roots.configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    roots.runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return AppPaths(std::move(roots), bundleIdentifier);
}

QString AppPaths::applicationDataDirectory() const
{
    return QDir(m_roots.dataHome).filePath(m_bundleIdentifier);
}

QString AppPaths::applicationCachesDirectory() const
{
    return QDir(m_roots.cacheHome).filePath(m_bundleIdentifier);
}

QString AppPaths::preferencesDirectory() const
{
    return QDir(m_roots.configHome).filePath(QStringLiteral("Talvenor"));
}

QString AppPaths::runtimeDirectory() const
{
    return m_roots.runtimeDir.isEmpty() ? applicationCachesDirectory() : m_roots.runtimeDir;
}

} // namespace talvenor
