#pragma once

#include "history/DashboardActivitySample.h"
#include "history/DashboardDailyCache.h"
#include "history/DashboardStatsPayload.h"
#include "history/DashboardTimeRange.h"
#include "history/UsageStats.h"

#include <QTimeZone>

namespace talvenor {

class Clock;
class PreferenceStore;

// The usage statistics of the dashboard, kept apart from the history rows so that the totals
// outlive deleted rows, retention and the policy that keeps no history. One event per
// dictation, kept for five years, and a lifetime aggregate; all of it one JSON value under
// "Talvenor.dashboardStatsPayload". Days are calendar days in `timeZone`, the zone current when
// the store was made. Main thread only.
class DashboardStatsStore {
public:
    DashboardStatsStore(PreferenceStore &sharedStore, const Clock &clock,
                        QTimeZone timeZone = QTimeZone::systemTimeZone());

    const DashboardStatsPayload &payload() const { return m_payload; }

    // Adds one dictation of `characters` characters spoken in `spokenSeconds`.
    void recordEvent(const QDateTime &now, qint64 characters, double spokenSeconds,
                     std::optional<QString> sourceApp = std::nullopt, std::optional<int> contextLevel = std::nullopt,
                     std::optional<QString> sttModel = std::nullopt, std::optional<QString> llmModel = std::nullopt);
    // Writes the payload; a failure leaves the earlier stored value.
    void persist();
    // Forgets events older than five years before the start of `now`'s day, and events whose
    // date does not parse. The aggregate stays.
    void dropExpiredEvents(const QDateTime &now);
    // The totals of a range, computed once per range and day.
    UsageStats usageStats(DashboardTimeRange range);
    void resetStats();
    // One sample per event whose date parses, in stored order.
    QList<DashboardActivitySample> activitySamples();

private:
    void load();
    void clearCaches();
    std::optional<QDate> parseDay(const QString &text) const;
    QString formatDay(const QDateTime &time) const;
    UsageStats computeUsageStats(DashboardTimeRange range, const QDate &today) const;

    PreferenceStore &m_store;
    const Clock &m_clock;
    QTimeZone m_timeZone;
    DashboardStatsPayload m_payload;
    std::optional<QList<DashboardActivitySample>> m_cachedActivitySamples;
    DashboardDailyCache<DashboardTimeRange, UsageStats> m_usageStatsCache;
};

} // namespace talvenor
