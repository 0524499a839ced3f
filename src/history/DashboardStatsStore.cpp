/*
 * Keeps the dashboard's usage statistics in memory and writes the whole payload back after each
 * change. Construction loads the stored value and then expires old events; after that recordEvent,
 * dropExpiredEvents and resetStats change the payload, and usageStats and activitySamples answer
 * from it through two caches. Whatever changes the events or totals must clear those caches and
 * persist. Expiry removes events only, so the lifetime aggregate and the first date can reach
 * further back than the events do.
 */
#include "history/DashboardStatsStore.h"

#include "history/HistoryPreferenceKeys.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"

#include <QHash>


namespace talvenor {

namespace {

constexpr int kRetentionYears = 5;
const QString kDayFormat = QStringLiteral("yyyy-MM-dd");

QString payloadKey()
{
    return QString::fromLatin1(historyPreferenceKeys::kDashboardStatsPayload);
}

} // namespace

DashboardStatsStore::DashboardStatsStore(PreferenceStore &sharedStore, const Clock &clock, QTimeZone timeZone)
    : m_store(sharedStore)
    , m_clock(clock)
    , m_timeZone(std::move(timeZone))
{
    // Loading comes first so that a missing first date is taken from all stored events, before
    // expiry can remove the earliest.
    load();
    dropExpiredEvents(m_clock.wallNow());
}

void DashboardStatsStore::load()
{
    const QVariant stored = m_store.value(payloadKey());
    // A value of another type counts as empty bytes, which neither parser accepts, so the payload
    // starts empty.
    const QByteArray data = stored.typeId() == QMetaType::QByteArray ? stored.toByteArray() : QByteArray();
    if (auto payload = DashboardStatsPayload::fromJson(data)) {
        m_payload = std::move(*payload);
    } else if (auto legacy = DashboardStatsPayload::fromLegacyJson(data)) {
        m_payload = std::move(*legacy);
        // Written back at once in the current form, so the next load can take the first branch.
        persist();
    } else {
        // Nothing stored, or nothing readable: start empty and replace what was there.
        m_payload = {};
        persist();
    }
    if (!m_payload.firstEventDate && !m_payload.events.isEmpty()) {
        m_payload.firstEventDate = m_payload.earliestEventDate();
        persist();
    }
}

void DashboardStatsStore::recordEvent(const QDateTime &now, qint64 characters, double spokenSeconds,
                                      std::optional<QString> sourceApp, std::optional<int> contextLevel,
                                      std::optional<QString> sttModel, std::optional<QString> llmModel)
{
    // Uses the caller's `now`, not the clock, and may write once by itself before the write at the
    // end.
    dropExpiredEvents(now);
    const QString day = formatDay(now);
    const int hour = now.toTimeZone(m_timeZone).time().hour();
    const double saved = timeSaved::savedSeconds(characters, spokenSeconds);

    // The event and the aggregate are updated separately, since the aggregate must still hold this
    // dictation once the event has expired.
    DashboardLifetimeAggregate &aggregate = m_payload.lifetimeAggregate;
    aggregate.recordingCount += 1;
    aggregate.totalDurationSeconds += spokenSeconds;
    aggregate.totalCharacters += characters;
    aggregate.totalTimeSavedSeconds += saved;
    if (!m_payload.firstEventDate)
        m_payload.firstEventDate = day;
    m_payload.events.append(DashboardStatEvent{day, hour, 1, spokenSeconds, characters, saved, std::move(sourceApp),
                                               contextLevel, std::move(sttModel), std::move(llmModel)});
    clearCaches();
    persist();
}

void DashboardStatsStore::persist()
{
    m_store.setValue(payloadKey(), m_payload.toJson());
}

void DashboardStatsStore::dropExpiredEvents(const QDateTime &now)
{
    // On 2025-03-10 the cutoff is 2020-03-10: an event of that day stays and one of 2020-03-09
    // goes.
    const QDate cutoff = now.toTimeZone(m_timeZone).date().addYears(-kRetentionYears);
    // An invalid `now` gives an invalid cutoff; leaving here keeps the events.
    if (!cutoff.isValid())
        return;
    const qsizetype before = m_payload.events.size();
    m_payload.events.removeIf([&](const DashboardStatEvent &event) {
        const std::optional<QDate> day = parseDay(event.eventDate);
        return !day || *day < cutoff;
    });
    if (m_payload.events.size() == before)
        return;
    clearCaches();
    persist();
}

UsageStats DashboardStatsStore::usageStats(DashboardTimeRange range)
{
    const QDate today = m_clock.wallNow().toTimeZone(m_timeZone).date();
    // The day is part of the lookup because the week and month windows move at midnight even when
    // nothing is recorded.
    if (std::optional<UsageStats> cached = m_usageStatsCache.value(range, today))
        return *cached;
    UsageStats stats = computeUsageStats(range, today);
    m_usageStatsCache.insert(range, today, stats);
    return stats;
}

UsageStats DashboardStatsStore::computeUsageStats(DashboardTimeRange range, const QDate &today) const
{
    UsageStats stats;
    // All time reads the aggregate, so it still counts expired events; the other ranges add up the
    // stored events.
    if (range == DashboardTimeRange::all) {
        const DashboardLifetimeAggregate &aggregate = m_payload.lifetimeAggregate;
        if (aggregate.recordingCount < 1)
            return UsageStats::empty();
        stats.recordingCount = aggregate.recordingCount;
        stats.totalDurationSeconds = aggregate.totalDurationSeconds;
        stats.totalCharacters = aggregate.totalCharacters;
        stats.timeSavedSeconds = aggregate.totalTimeSavedSeconds;
    } else {
        // Today counts as one of the days, hence 6 and 29: on 2025-03-10 the week starts on
        // 2025-03-04.
        const QDate start = today.addDays(range == DashboardTimeRange::week ? -6 : -29);
        bool any = false;
        for (const DashboardStatEvent &event : m_payload.events) {
            const std::optional<QDate> day = parseDay(event.eventDate);
            if (!day || (start.isValid() && *day < start))
                continue;
            // Tracked apart from the sums, so an event whose numbers are all 0 still counts as
            // data.
            any = true;
            stats.recordingCount += event.count;
            stats.totalDurationSeconds += event.durationSec;
            stats.totalCharacters += event.charCount;
            stats.timeSavedSeconds += event.timeSavedSec;
        }
        if (!any)
            return UsageStats::empty();
    }
    stats.efficiencyMultiplier = timeSaved::efficiencyMultiplier(stats.totalCharacters, stats.totalDurationSeconds);
    // Set for each range alike, so it may lie before the start of the week or month.
    if (m_payload.firstEventDate) {
        if (const std::optional<QDate> first = parseDay(*m_payload.firstEventDate))
            stats.firstRecordedDate = first->startOfDay(m_timeZone);
    }
    return stats;
}

void DashboardStatsStore::resetStats()
{
    // Drops the lifetime totals and the first date as well; the next recordEvent sets a new first
    // date.
    m_payload = {};
    clearCaches();
    persist();
}

QList<DashboardActivitySample> DashboardStatsStore::activitySamples()
{
    // No day is needed here: the samples depend only on the events and the fixed time zone.
    if (m_cachedActivitySamples)
        return *m_cachedActivitySamples;
    QList<DashboardActivitySample> samples;
    samples.reserve(m_payload.events.size());
    // Many events share a day, and a moment in a named zone is costly to make: one per day. A
    // day's first moment, not 00:00, which does not exist where the clocks skip midnight.
    QHash<QDate, QDateTime> midnights;
    for (const DashboardStatEvent &event : m_payload.events) {
        const std::optional<QDate> day = parseDay(event.eventDate);
        if (!day)
            continue;
        auto midnight = midnights.constFind(*day);
        if (midnight == midnights.constEnd())
            midnight = midnights.insert(*day, day->startOfDay(m_timeZone));
        samples.append({*midnight, event.charCount, event.durationSec, event.count});
    }
    m_cachedActivitySamples = samples;
    return samples;
}

void DashboardStatsStore::clearCaches()
{
    m_cachedActivitySamples.reset();
    m_usageStatsCache.clear();
}

std::optional<QDate> DashboardStatsStore::parseDay(const QString &text) const
{
    // Exactly "yyyy-MM-dd": four-digit year, two-digit month and day. Parsed by hand, since every
    // expiry pass reads every event of five years.
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return std::nullopt;
    // Gives -1 at the first character outside 0 to 9, which tells a bad field from a real 0.
    const auto number = [&](int from, int length) {
        int value = 0;
        for (int i = from; i < from + length; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    // isValid also refuses dates missing from the calendar, such as 2023-02-30.
    if (year < 0 || month < 0 || day < 0 || !QDate::isValid(year, month, day))
        return std::nullopt;
    return QDate(year, month, day);
}

QString DashboardStatsStore::formatDay(const QDateTime &time) const
{
    return time.toTimeZone(m_timeZone).date().toString(kDayFormat);
}

} // namespace talvenor
