/*
 * Builds the second line of a popover row from one recording: the subtitle function gathers the
 * parts that exist, taking the duration from its own function, and joins them.
 */
#include "screens/history/HistoryPopoverSubtitle.h"

#include "core/LanguageManager.h"

#include <QStringList>

#include <cmath>
#include <cstdint>

namespace talvenor {

QString historyPopoverDurationText(double durationSeconds)
{
    // 2^63 is the first double past the 64-bit range; larger (or NaN) durations are corrupt rows.
    constexpr double kInt64Limit = 9223372036854775808.0;
    // The range test must come before the cast, since converting a double outside the 64-bit range
    // to an integer is undefined behaviour.
    if (!std::isfinite(durationSeconds) || std::fabs(std::trunc(durationSeconds)) >= kInt64Limit)
        return {};
    const auto seconds = static_cast<std::int64_t>(std::trunc(durationSeconds));
    // Fractions are dropped, not rounded: 125.7 gives 2 and 5, while 59.9 stays in the seconds
    // form with 59.
    if (seconds >= 60)
        return localizedString(QStringLiteral("duration.min_sec_fmt"))
            .arg(QString::number(seconds / 60), QString::number(seconds % 60));
    if (seconds >= 1)
        return localizedString(QStringLiteral("duration.sec_fmt")).arg(seconds);
    return {};
}

QString historyPopoverSubtitle(const Recording &recording)
{
    QStringList parts;
    if (const QString duration = historyPopoverDurationText(recording.durationSeconds); !duration.isEmpty())
        parts << duration;
    if (recording.sourceApp && !recording.sourceApp->isEmpty())
        parts << *recording.sourceApp;
    if (recording.createdAt.isValid())
        parts << recording.createdAt.toLocalTime().toString(QStringLiteral("HH:mm"));
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace talvenor
