#pragma once

#include <QString>

namespace talvenor {

// The file work of the theme library. Each operation throws ThemeFileError with the system's
// reason; tests replace single operations to make them fail. Any thread.
class ThemeFileSystem {
public:
    virtual ~ThemeFileSystem() = default;

    // With any missing parents.
    virtual void createFolder(const QString &path);
    virtual void copyFolder(const QString &from, const QString &to);
    virtual void removeFolder(const QString &path);
    virtual void removeFile(const QString &path);
    // rename(2): `to` is replaced atomically when it exists; both lie in one folder.
    virtual void moveFile(const QString &from, const QString &to);
};

} // namespace talvenor
