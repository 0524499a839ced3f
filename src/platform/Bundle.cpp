#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace talvenor {

Bundle::Bundle(QStringList roots)
    : m_roots(std::move(roots))
{
}

Bundle Bundle::fromEnvironment()
{
    QStringList roots;
    const QString overrides = qEnvironmentVariable("TALVENOR_RESOURCE_DIRS");
    if (!overrides.isEmpty())
        roots += overrides.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    roots += rootsForProgramIn(QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
    return Bundle(roots);
}

QStringList Bundle::rootsForProgramIn(const QString &programFolder)
{
    if (!programFolder.isEmpty()) {
        const QString installed = QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral("../share/talvenor")));
        if (QFileInfo(installed).isDir())
            return {installed};
    }
    return {QStringLiteral(TALVENOR_SOURCE_RESOURCE_DIR), QStringLiteral(TALVENOR_BUILD_RESOURCE_DIR)};
}

QString Bundle::path(const QString &name, const QString &type, const QString &folder) const
{
    // Names come from the program itself, but a ".." would still leave the root: refuse it.
    const QString relative = (folder.isEmpty() ? QString() : folder + QLatin1Char('/'))
        + name + (type.isEmpty() ? QString() : QLatin1Char('.') + type);
    if (QDir::cleanPath(relative).startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative))
        return {};
    for (const QString &root : m_roots) {
        const QFileInfo candidate(QDir(root).filePath(relative));
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return {};
}

} // namespace talvenor
