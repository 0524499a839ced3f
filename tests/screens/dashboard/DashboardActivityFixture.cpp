/*
 * Builds dictation statistics for dashboard tests and puts them behind a real history store. The
 * generators draw from a seeded Sequence and hand each dictation to addDashboardEvent, which keeps
 * the event list, lifetime totals and first date in step. DashboardHistory writes a payload to a
 * preference file in a temporary folder, then opens the statistics store on it.
 */
#include "DashboardActivityFixture.h"

#include "history/HistoryPreferenceKeys.h"
#include "history/UsageStats.h"

#include <cstdint>

namespace talvenor::testing {

namespace {

// A small fixed generator, so the fixtures do not depend on the library's random engine.
class Sequence {
public:
    explicit Sequence(std::uint32_t seed)
        : m_state(seed)
    {
    }
    // Unsigned arithmetic wraps modulo 2^32, so the state needs no explicit reduction. The low
    // eight bits are dropped because they repeat in short cycles. The bound must be above zero;
    // next(10) gives 0 to 9.
    int next(int bound)
    {
        m_state = m_state * 1664525u + 1013904223u;
        return int((m_state >> 8) % std::uint32_t(bound));
    }

private:
    std::uint32_t m_state;
};

} // namespace

void addDashboardEvent(DashboardStatsPayload &payload, const QDate &day, int hour, qint64 characters, double seconds)
{
    const double saved = timeSaved::savedSeconds(characters, seconds);
    DashboardStatEvent event;
    event.eventDate = day.toString(QStringLiteral("yyyy-MM-dd"));
    event.eventHour = hour;
    event.durationSec = seconds;
    event.charCount = characters;
    event.timeSavedSec = saved;
    payload.events.append(event);
    payload.lifetimeAggregate.recordingCount += 1;
    payload.lifetimeAggregate.totalCharacters += characters;
    payload.lifetimeAggregate.totalDurationSeconds += seconds;
    payload.lifetimeAggregate.totalTimeSavedSeconds += saved;
    // Text in yyyy-MM-dd form sorts by date, so this finds the earliest day even when events
    // arrive unordered, as they do from dashboardEvents.
    if (!payload.firstEventDate || event.eventDate < *payload.firstEventDate)
        payload.firstEventDate = event.eventDate;
}

DashboardStatsPayload dashboardYearOfActivity(const QDate &today)
{
    DashboardStatsPayload payload;
    Sequence random(20260318);
    for (int back = 364; back >= 0; --back) {
        const QDate day = today.addDays(-back);
        const bool weekend = day.dayOfWeek() >= 6;
        // A quiet fortnight in summer and the odd day off.
        if ((day.month() == 8 && day.day() < 15) || random.next(10) == 0)
            continue;
        // Weekends get 0 to 2 dictations and weekdays 2 to 9, before the occasional extra 15.
        int count = weekend ? random.next(3) : 2 + random.next(8);
        if (random.next(25) == 0)
            count += 15;
        for (int i = 0; i < count; ++i) {
            const qint64 characters = 20 + random.next(380);
            // Hours run from 8 to 19, and the speed from 2.4 to 4.3 characters a second.
            addDashboardEvent(payload, day, 8 + random.next(12), characters, characters / (2.4 + random.next(20) / 10.0));
        }
    }
    return payload;
}

DashboardStatsPayload dashboardEvents(const QDate &today, int count)
{
    DashboardStatsPayload payload;
    Sequence random(100000);
    payload.events.reserve(count);
    for (int i = 0; i < count; ++i) {
        const qint64 characters = 10 + random.next(500);
        addDashboardEvent(payload, today.addDays(-random.next(365)), random.next(24), characters, characters / 3.0);
    }
    return payload;
}

} // namespace talvenor::testing

namespace talvenor::testing {

DashboardHistory::DashboardHistory(Clock &clock, const DashboardStatsPayload &payload, QTimeZone timeZone)
    : m_standard(m_folder.filePath(QStringLiteral("standard.json")))
    , m_shared(m_folder.filePath(QStringLiteral("shared.json")))
    , m_persistence(m_folder.filePath(QStringLiteral("app")))
{
    // The payload has to be stored before the statistics store is created, since that store loads
    // it from m_shared.
    m_shared.setValue(QString::fromLatin1(historyPreferenceKeys::kDashboardStatsPayload), payload.toJson());
    m_stats = std::make_unique<DashboardStatsStore>(m_shared, clock, std::move(timeZone));
    m_playback = std::make_unique<HistoryPlayback>(m_players, clock, [](const QString &key) { return key; });
    m_store = std::make_unique<HistoryStore>(
        HistoryStore::Dependencies{m_persistence, m_standard, *m_stats, *m_playback, clock});
}

DashboardHistory::~DashboardHistory() = default;

} // namespace talvenor::testing
