/*
 * Derives the program's folder paths by joining a name onto a root that was captured at
 * construction. The results are only strings: nothing here creates a folder or checks that it
 * exists. The environment is read once, in fromEnvironment(), so a later change to it does not
 * move the paths.
 */
#include "platform/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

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
    // Taken straight from the variable, since QStandardPaths' runtime location can substitute a
    // folder of its own; unset leaves this root empty.
    roots.runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    roots.tempDir = QDir::tempPath();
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

QString AppPaths::instanceFallbackDirectory() const
{
    // Joining onto an empty root would give a path relative to the working directory.
    return m_roots.cacheHome.isEmpty() ? QString() : QDir(m_roots.cacheHome).filePath(QStringLiteral("Talvenor-runtime"));
}

QString AppPaths::setAsideDirectory() const
{
    if (m_roots.tempDir.isEmpty())
        return {};
    return QDir(m_roots.tempDir)
        .filePath(QStringLiteral("Talvenor-%1-%2").arg(::geteuid()).arg(m_bundleIdentifier));
}

} // namespace talvenor
