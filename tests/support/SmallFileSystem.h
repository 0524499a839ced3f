#pragma once

#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace talvenor::testing {

// A tmpfs of a few hundred kilobytes mounted over a fresh folder (or over a folder of the test's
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
    QString path() const { return m_mountPoint; }
    // Takes every byte that is left (a filler file); false when it could not.
    bool fill();
    // Gives the filler's bytes back.
    void free();
    // Mounts it again read-only, or writable; none once done, otherwise why not. A file open for
    // writing keeps it from going read-only.
    std::optional<QString> setReadOnly(bool isReadOnly);

private:
    std::optional<QString> mountOver(const QString &folder, const QString &type, const QString &options);

    QTemporaryDir m_folder;
    QString m_mountPoint = m_folder.path();
    bool m_isMounted = false;
};

} // namespace talvenor::testing
