#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace talvenor {

// A folder of the user's own inside a folder everyone may write (the temporary folder), for what
// must be written where the program's own folders cannot take it. Anyone can take a name there
// first, so only a real folder (never a link) owned by this user and closed to everyone else is
// used: the fixed name when it is one (an own folder left open to others is closed first), else a
// private folder under a fresh name beside it ("<fixed name>.XXXXXX", made by mkdtemp), which a
// later run finds again by its name. Files others could have put in a folder while it was open
// are not this user's: readers take only their own.
//
// Any thread: nothing is cached, every call looks at the disk again.
class PrivateTemporaryDirectory {
public:
    explicit PrivateTemporaryDirectory(QString fixedPath);

    const QString &fixedPath() const { return m_fixedPath; }

    // The folder to write into, made when there is none yet; none when no folder of the user's
    // own can be had (no fixed path, or the temporary folder refuses a new one).
    std::optional<QString> acquire() const;
    // Every usable folder of ours already there, the fixed one first; none is made.
    QStringList existing() const;

    // Whether `path` is a regular file (not a link) owned by this user.
    static bool isOwnFile(const QString &path);

private:
    // The fixed folder when it is ours, closed to others first.
    std::optional<QString> ownFixed() const;
    QStringList freshFolders() const;

    QString m_fixedPath;
};

} // namespace talvenor
