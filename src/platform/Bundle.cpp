#include "platform/Bundle.h"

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
    roots += rootsForProgramIn(programFolder());
    return Bundle(roots);
}

namespace {

QString installedResources(const QString &programFolder)
{
    return QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral("../share/talvenor")));
}

// Inside the build tree this program was compiled in. Only the program's own path is resolved:
// the build tree's is compared as it was compiled in, so a program elsewhere never looks there.
bool isInsideBuildTree(const QString &programFolder)
{
    const QString tree = QDir::cleanPath(QStringLiteral(TALVENOR_BUILD_DIR));
    const QString program = QFileInfo(programFolder).canonicalFilePath();
    return !program.isEmpty() && (program == tree || program.startsWith(tree + QLatin1Char('/')));
}

} // namespace

QStringList Bundle::rootsForProgramIn(const QString &programFolder)
{
    if (programFolder.isEmpty())
        return {};
    const QString installed = installedResources(programFolder);
    if (QFileInfo(installed).isDir())
        return {installed};
    if (isInsideBuildTree(programFolder))
        return {QStringLiteral(TALVENOR_SOURCE_RESOURCE_DIR), QStringLiteral(TALVENOR_BUILD_RESOURCE_DIR)};
    return {};
}

QString Bundle::programFolder()
{
    const QFileInfo executable(QStringLiteral("/proc/self/exe"));
    const QString path = executable.canonicalFilePath();
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

QString Bundle::missingResourcesSentence(const QString &programFolder)
{
    return QStringLiteral("Talvenor cannot start: its resources are missing from %1. Install Talvenor again.")
        .arg(installedResources(programFolder));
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
