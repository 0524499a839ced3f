#pragma once

#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace talvenor::testing {

// A tmpfs of a few hundred kilobytes (or an ext4 of a few megabytes) mounted over a fresh folder (or over a folder of the test's
// choosing), which a test fills to the last byte and empties again, to see what a full disk does,
// or makes read-only, which even root cannot write to. Mounting needs root (CI runs as root);
// elsewhere `mount()` says why it could not. Unmounted when destroyed.
class SmallFileSystem {
public:
    SmallFileSystem() = default;
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    // None once mounted, over `folder` (an existing folder; empty: a fresh one of its own);
    // otherwise why not.
    std::optional<QString> mount(int kilobytes = 512, const QString &folder = {});
    // Mounts a ramfs instead, a file system that cannot hold room for a file ahead of its writes.
    // It has no size of its own: never fill() it.
    std::optional<QString> mountWithoutRoomAhead();
    // Mounts an ext4 of `kilobytes` instead, made in an image file and mounted through a loop
    // device, as a user's disk is; needs loop devices besides root.
    std::optional<QString> mountExt4(int kilobytes);
    QString path() const { return m_mountPoint; }
    // Takes every byte that is left (a filler file); false when it could not.
    bool fill();
    // Takes all but about `bytes` of what is left; false when it could not.
    bool fillAllBut(qint64 bytes);
    // What the disk has left, as an unprivileged program is told.
    qint64 freeBytes() const;
    // Gives the filler's bytes back.
    void free();
    // Mounts it again read-only, or writable; none once done, otherwise why not. A file open for
    // writing keeps it from going read-only.
    std::optional<QString> setReadOnly(bool isReadOnly);

private:
    std::optional<QString> mountOver(const QString &folder, const QString &type, const QString &options,
                                     const QString &source = {});

    QTemporaryDir m_folder;
    QTemporaryDir m_imageFolder; // where an ext4's image lies, off the file system it holds
    QString m_mountPoint = m_folder.path();
    bool m_isMounted = false;
};

} // namespace talvenor::testing
