/*
 * Translates route enums to and from text, and tracks how long a preferred input device stays
 * excluded after it failed to deliver a signal. One constant table serves both directions of an
 * enum's conversion. The failure state remembers a single device: recordFailure sets its stage and
 * time, the cooldown queries read them through cooldownIfRecorded, and clearFailure empties them.
 */
#include "audio/AudioInputRouteRecords.h"

#include <algorithm>
#include <array>
#include <utility>

namespace talvenor {

namespace {

constexpr std::array<std::pair<AudioInputRouteSource, const char *>, 3> kRouteSources{{
    {AudioInputRouteSource::primary, "primary"},
    {AudioInputRouteSource::fallback, "fallback"},
    {AudioInputRouteSource::systemDefaultFallback, "systemDefaultFallback"},
}};

constexpr std::array<std::pair<PreferredInputSignalFailureStage, const char *>, 2> kFailureStages{{
    {PreferredInputSignalFailureStage::soft, "soft"},
    {PreferredInputSignalFailureStage::hard, "hard"},
}};

// Each enumerator needs a row in its table, because a value without one runs into Q_UNREACHABLE,
// which is undefined behaviour in a release build.
template <typename Enum, std::size_t N>
QString rawOf(const std::array<std::pair<Enum, const char *>, N> &table, Enum value)
{
    for (const auto &[entry, raw] : table) {
        if (entry == value)
            return QString::fromLatin1(raw);
    }
    Q_UNREACHABLE();
    return {};
}

// The match is exact and case-sensitive: "soft" finds its stage, "Soft" gives nullopt.
template <typename Enum, std::size_t N>
std::optional<Enum> fromRaw(const std::array<std::pair<Enum, const char *>, N> &table, const QString &raw)
{
    for (const auto &[entry, text] : table) {
        if (raw == QLatin1String(text))
            return entry;
    }
    return std::nullopt;
}

} // namespace

QString audioInputRouteSource::rawValue(AudioInputRouteSource source)
{
    return rawOf(kRouteSources, source);
}

std::optional<AudioInputRouteSource> audioInputRouteSource::fromRawValue(const QString &raw)
{
    return fromRaw(kRouteSources, raw);
}

QString audioInputRouteMode::name(AudioInputRouteMode mode)
{
    switch (mode) {
    case AudioInputRouteMode::configured:
        return QStringLiteral("configured");
    case AudioInputRouteMode::systemDefault:
        return QStringLiteral("systemDefault");
    case AudioInputRouteMode::preferredOnly:
        return QStringLiteral("preferredOnly");
    }
    Q_UNREACHABLE();
    return {};
}

QString preferredInputSignalFailureStage::rawValue(PreferredInputSignalFailureStage stage)
{
    return rawOf(kFailureStages, stage);
}

std::optional<PreferredInputSignalFailureStage> preferredInputSignalFailureStage::fromRawValue(const QString &raw)
{
    return fromRaw(kFailureStages, raw);
}

QString preferredInputSignalFailureStage::logValue(const std::optional<PreferredInputSignalFailureStage> &stage)
{
    return stage ? rawValue(*stage) : QStringLiteral("none");
}

// The time is overwritten even when no new stage is reached, so a failure while hard restarts the
// hard cooldown. Failures of devices A, A, A, B return soft, hard, nothing, soft. B's failure also
// replaces A's record, so A would begin at soft again.
std::optional<PreferredInputSignalFailureStage>
PreferredInputSignalHealthState::recordFailure(const QString &deviceID, quint32 deviceNumber, MonotonicTime time)
{
    std::optional<PreferredInputSignalFailureStage> reached;
    if (!failedDeviceID || *failedDeviceID != deviceID || !failureStage) {
        failureStage = PreferredInputSignalFailureStage::soft;
        reached = PreferredInputSignalFailureStage::soft;
    } else if (*failureStage == PreferredInputSignalFailureStage::soft) {
        failureStage = PreferredInputSignalFailureStage::hard;
        reached = PreferredInputSignalFailureStage::hard;
    }
    failedDeviceID = deviceID;
    failedDeviceNumber = deviceNumber;
    lastFailureAt = time;
    return reached;
}

// Gives a value only when the device matches and both time and stage are set, which is why the
// callers may dereference lastFailureAt once they have one.
std::optional<std::chrono::duration<double>> PreferredInputSignalHealthState::cooldownIfRecorded(const QString &deviceID) const
{
    if (!failedDeviceID || *failedDeviceID != deviceID || !lastFailureAt || !failureStage)
        return std::nullopt;
    return *failureStage == PreferredInputSignalFailureStage::hard ? hardCooldown : softCooldown;
}

// The end is exclusive: after a soft failure at 10 s with the default 3 s, the device is still
// cooling down at 12.9 s and no longer at 13 s.
bool PreferredInputSignalHealthState::isCoolingDown(const QString &deviceID, MonotonicTime now) const
{
    const auto cooldown = cooldownIfRecorded(deviceID);
    if (!cooldown)
        return false;
    const std::chrono::duration<double> elapsed = now - *lastFailureAt;
    return elapsed < *cooldown;
}

double PreferredInputSignalHealthState::remainingCooldown(const QString &deviceID, MonotonicTime now) const
{
    const auto cooldown = cooldownIfRecorded(deviceID);
    if (!cooldown)
        return 0.0;
    const std::chrono::duration<double> elapsed = now - *lastFailureAt;
    return std::max(0.0, (*cooldown - elapsed).count());
}

// Keeps the two cooldown lengths. The next failure counts as a first one and gives soft.
void PreferredInputSignalHealthState::clearFailure()
{
    failedDeviceID.reset();
    failedDeviceNumber.reset();
    lastFailureAt.reset();
    failureStage.reset();
}

} // namespace talvenor
