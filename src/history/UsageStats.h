#pragma once

#include <QDateTime>

#include <optional>

namespace talvenor {

// The dashboard's totals for one range.
struct UsageStats {
    qint64 recordingCount = 0;
    double totalDurationSeconds = 0;
    qint64 totalCharacters = 0;
    double timeSavedSeconds = 0;
    double efficiencyMultiplier = 1.0;
    std::optional<QDateTime> firstRecordedDate;

    static UsageStats empty() { return {}; }
    bool operator==(const UsageStats &) const = default;
};

// The time-saved rule: typing runs at 80 characters a minute.
namespace timeSaved {

double typingSeconds(qint64 characters);
// Never negative.
double savedSeconds(qint64 characters, double spokenSeconds);
// Typing time over spoken time; 1.0 when nothing was spoken.
double efficiencyMultiplier(qint64 characters, double spokenSeconds);

} // namespace timeSaved

} // namespace talvenor
