/*
 * Finds out through the two given functions who holds the identifier of either build, and settles
 * whether this launch goes on, hands over or cannot tell. The class takes no lock itself: claim
 * calls the caller's attempt and then looks at the holders, in that order, each round.
 */
#include "app/SingleInstanceCheck.h"

#include "platform/BundleInfo.h"

namespace talvenor {

SingleInstanceCheck::SingleInstanceCheck(HolderLookup holderOf, ParentTest isRelaunchParent)
    : m_holderOf(std::move(holderOf))
    , m_isRelaunchParent(std::move(isRelaunchParent))
{
}

QStringList SingleInstanceCheck::bundleIdentifiers()
{
    return {QLatin1String(BundleInfo::kReleaseBundleIdentifier), QLatin1String(BundleInfo::kDebugBundleIdentifier)};
}

std::optional<SingleInstanceCheck::RunningInstance> SingleInstanceCheck::findOtherInstance() const
{
    for (const QString &identifier : bundleIdentifiers()) {
        const std::optional<qint64> holder = m_holderOf(identifier);
        // A tolerated parent does not end the search, since the other build may be running too.
        if (!holder || m_isRelaunchParent(*holder))
            continue;
        return RunningInstance{identifier, *holder};
    }
    return std::nullopt;
}

bool SingleInstanceCheck::isHeldByRelaunchParent(const QString &bundleIdentifier) const
{
    const std::optional<qint64> holder = m_holderOf(bundleIdentifier);
    return holder && m_isRelaunchParent(*holder);
}

SingleInstanceCheck::Claim SingleInstanceCheck::claim(const QString &ownIdentifier,
                                                      const LockAttempt &tryAcquireOwn) const
{
    // Each round lost means a holder ended in between; launches that keep winning and ending the
    // same instant would be a fault elsewhere, not a reason to run twice.
    constexpr int kRounds = 32;
    for (int round = 0; round < kRounds; ++round) {
        const bool isHeld = tryAcquireOwn();
        // Asked even when the own lock was won: a release launch can hold its lock while a debug
        // instance runs, and then returns both isHeld true and that instance.
        if (std::optional<RunningInstance> other = findOtherInstance())
            return {.isOwnLockHeld = isHeld, .other = std::move(other), .isUndecided = false};
        if (isHeld || isHeldByRelaunchParent(ownIdentifier))
            return {.isOwnLockHeld = isHeld, .other = std::nullopt, .isUndecided = false};
    }
    // Reached after 32 lost rounds, which follow one another without a pause.
    return {.isOwnLockHeld = false, .other = std::nullopt, .isUndecided = true};
}

} // namespace talvenor
