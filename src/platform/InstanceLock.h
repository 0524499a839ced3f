#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace talvenor {

// A per-identifier lock that marks the one running instance of a build. The system releases it
// when the holder ends, however it ends, so a crashed instance never blocks the next start.
class InstanceLock {
public:
    virtual ~InstanceLock() = default;

    // Takes the lock without waiting; true when this process holds it now.
    virtual bool tryAcquire() = 0;
    virtual bool isHeld() const = 0;
    // The process id of another process holding the lock, or none when it is free or ours.
    virtual std::optional<qint64> otherHolder() const = 0;

    // Linux: a POSIX record lock on "<directory>/<identifier>.lock". Null, with the reason
    // logged, when the lock file cannot be opened: then no one can tell whether another
    // instance runs.
    static std::unique_ptr<InstanceLock> create(const QString &directory, const QString &identifier);
};

} // namespace talvenor
