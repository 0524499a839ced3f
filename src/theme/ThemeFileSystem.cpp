/*
 * Carries out the theme library's file work through std::filesystem and turns its failures into
 * ThemeFileError. Each method passes an error_code, so that the system's reason comes back as a
 * value, and throwOnError builds one sentence from the action, the path and that reason.
 */
#include "theme/ThemeFileSystem.h"

#include "theme/ThemeError.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace talvenor {

namespace {

std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

void throwOnError(const std::error_code &error, const char *action, const QString &path)
{
    if (error)
        throw ThemeFileError(QStringLiteral("Could not %1 %2: %3")
                                 .arg(QLatin1String(action), path, QString::fromStdString(error.message())));
}

} // namespace

void ThemeFileSystem::createFolder(const QString &path)
{
    std::error_code error;
    std::filesystem::create_directories(nativePath(path), error);
    throwOnError(error, "create", path);
}

void ThemeFileSystem::copyFolder(const QString &from, const QString &to)
{
    std::error_code error;
    // No overwrite option is given, so a file already present under `to` makes the copy fail; what
    // was copied before a failure stays. Symbolic links are copied as links.
    std::filesystem::copy(nativePath(from), nativePath(to),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                          error);
    throwOnError(error, "copy", from);
}

void ThemeFileSystem::removeFolder(const QString &path)
{
    std::error_code error;
    std::filesystem::remove_all(nativePath(path), error);
    throwOnError(error, "remove", path);
}

void ThemeFileSystem::removeFile(const QString &path)
{
    std::error_code error;
    // remove() returns false without an error when nothing was there. That counts as a failure
    // here, whereas removeFolder accepts a missing path.
    if (!std::filesystem::remove(nativePath(path), error) && !error)
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    throwOnError(error, "remove", path);
}

void ThemeFileSystem::moveFile(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(nativePath(from), nativePath(to), error);
    throwOnError(error, "move", from);
}

} // namespace talvenor
