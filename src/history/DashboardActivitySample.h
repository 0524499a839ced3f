#pragma once

#include <QDateTime>

namespace talvenor {

// One dictation event for the dashboard's trend and heat map.
struct DashboardActivitySample {
    QDateTime date; // the start of the event's day
    qint64 characters = 0;
    double durationSeconds = 0;
    qint64 recordingCount = 0;

    bool operator==(const DashboardActivitySample &) const = default;
};

} // namespace talvenor
