#pragma once

#include <QString>

#include <optional>

namespace talvenor {

// The one folder where both builds keep their single-instance locks and channels, so that each
// sees the other. Another user able to write there could take the channel or hold the lock, so
// only a real folder (not a link) owned by this user and closed to everyone else will do.
class InstanceDirectory {
public:
    // The session's runtime folder (XDG_RUNTIME_DIR, may be empty) when it is usable, else
    // `fallback`, created private to the user (an own folder that others may enter is closed
    // first). None when neither can be trusted: the caller must not act as if it ran alone.
    static std::optional<QString> resolve(const QString &runtimeDirectory, const QString &fallback);

    static bool isUsable(const QString &path);
};

} // namespace talvenor
