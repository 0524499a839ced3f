#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace talvenor {

// Whether another instance of either build (release or debug) already runs. An instance is
// tolerated only when it is this process's relaunch parent, which is about to quit.
class SingleInstanceCheck {
public:
    struct RunningInstance {
        QString bundleIdentifier;
        qint64 pid = 0;
    };
    // The pid of another process running as `bundleIdentifier`, if any.
    using HolderLookup = std::function<std::optional<qint64>(const QString &bundleIdentifier)>;
    using ParentTest = std::function<bool(qint64 pid)>;

    static constexpr auto kAnotherInstanceLogLine = "[AppDelegate] Talvenor is already running; handing this launch over to it.";

    SingleInstanceCheck(HolderLookup holderOf, ParentTest isRelaunchParent);

    // The first other instance that is not the relaunch parent, in identifier order (release,
    // then debug); none when this process may go on.
    std::optional<RunningInstance> findOtherInstance() const;
    // Whether a tolerated relaunch parent holds `bundleIdentifier`.
    bool isHeldByRelaunchParent(const QString &bundleIdentifier) const;

    // What this launch is, given the lock of its own identifier. A launch goes on only when it
    // holds that lock or its relaunch parent does: a holder that ends between the failed attempt
    // and the question who holds the lock leaves it free, and the attempt is made again rather
    // than going on without it, where the next launch would take it and run as well.
    struct Claim {
        bool isOwnLockHeld = false;
        std::optional<RunningInstance> other; // to hand over to
        bool isUndecided = false;             // the lock changed hands too often to tell
    };
    using LockAttempt = std::function<bool()>;
    Claim claim(const QString &ownIdentifier, const LockAttempt &tryAcquireOwn) const;

    static QStringList bundleIdentifiers();

private:
    HolderLookup m_holderOf;
    ParentTest m_isRelaunchParent;
};

} // namespace talvenor
