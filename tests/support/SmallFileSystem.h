#pragma once

#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace talvenor::testing {

// A tmpfs of a few hundred kilobytes mounted over a fresh folder, which a test fills to the last
// byte and empties again, to see what a full disk does. Mounting needs root (CI runs as root);
// elsewhere `mount()` says why it could not. Unmounted when destroyed.
class SmallFileSystem {
public:
    SmallFileSystem() = default;
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    // None once mounted; otherwise why not.
    std::optional<QString> mount(int kilobytes = 512);
    QString path() const { return m_folder.path(); }
    // Takes every byte that is left (a filler file); false when it could not.
    bool fill();
    // Gives the filler's bytes back.
    void free();

private:
    QTemporaryDir m_folder;
    bool m_isMounted = false;
};

} // namespace talvenor::testing
