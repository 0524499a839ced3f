/*
 * Tests the dashboard's figures from recorded event to stored JSON and back. A store loads its
 * payload from the preferences, brings older data up to date, drops expired events and answers
 * questions by time range; the tests put JSON in beforehand or read it back afterwards. Week and
 * month are counted from the single events, while the figures for all time come from a lifetime
 * aggregate that outlives them. A manual clock and a fixed UTC zone make the day boundaries exact.
 */
#include "history/DashboardStatsStore.h"
#include "history/HistoryPreferenceKeys.h"
#include "platform/PreferenceStore.h"
#include "support/ManualClock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

const QString kPayloadKey = QString::fromLatin1(historyPreferenceKeys::kDashboardStatsPayload);

QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// One event in the stored form, always at hour 9. The defaults agree with each other: 20
// characters take 15 seconds to type at 80 a minute, less 10 seconds spoken, which saves 5.
QByteArray eventJson(const char *date, int count = 1, double seconds = 10, int characters = 20, double saved = 5)
{
    return QStringLiteral(R"({"eventDate":"%1","eventHour":9,"count":%2,"durationSec":%3,"charCount":%4,"timeSavedSec":%5})")
        .arg(QLatin1String(date))
        .arg(count)
        .arg(seconds)
        .arg(characters)
        .arg(saved)
        .toUtf8();
}

class DashboardStatsStoreTest : public ::testing::Test {
protected:
    DashboardStatsStoreTest()
        : m_preferences(m_dir.filePath(QStringLiteral("shared.json")))
    {
    }

    void storePayload(const QByteArray &json) { ASSERT_TRUE(m_preferences.setValue(kPayloadKey, json)); }
    QByteArray storedPayload() const { return m_preferences.value(kPayloadKey).toByteArray(); }
    // Each call builds a new store over the same preferences, so a second one shows what was
    // really saved.
    std::unique_ptr<DashboardStatsStore> makeStore()
    {
        return std::make_unique<DashboardStatsStore>(m_preferences, m_clock, QTimeZone::utc());
    }

    QTemporaryDir m_dir;
    PreferenceStore m_preferences;
    // A Saturday.
    talvenor::testing::ManualClock m_clock{utc("2026-01-31T09:00:00Z")};
};

TEST_F(DashboardStatsStoreTest, EachDictationSavesTypingTimeAtEightyCharactersAMinuteNeverBelowZero)
{
    struct Case {
        qint64 characters;
        double seconds;
        double saved;
    };
    // 80 characters take 60 seconds to type, less 20 spoken, which leaves 40. 40 characters take
    // 30 seconds, less 60 spoken, which would be -30 and is held at 0.
    const Case cases[] = {{80, 20, 40}, {40, 60, 0}, {0, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.characters);
        auto store = makeStore();
        // The cases share one set of preferences, so the event of the case before must be cleared.
        store->resetStats();
        store->recordEvent(m_clock.wallNow(), c.characters, c.seconds);
        ASSERT_EQ(store->payload().events.size(), 1);
        EXPECT_DOUBLE_EQ(store->payload().events[0].timeSavedSec, c.saved);
        EXPECT_DOUBLE_EQ(store->payload().lifetimeAggregate.totalTimeSavedSeconds, c.saved);
        EXPECT_DOUBLE_EQ(store->usageStats(DashboardTimeRange::week).timeSavedSeconds, c.saved);
    }
    // Nothing spoken in the range: the multiplier is 1.
    EXPECT_DOUBLE_EQ(makeStore()->usageStats(DashboardTimeRange::week).efficiencyMultiplier, 1.0);
}

TEST_F(DashboardStatsStoreTest, AnEventIsStoredWithItsDayHourAndLabelsAndReadsBackUnchanged)
{
    auto store = makeStore();
    store->recordEvent(utc("2026-01-31T17:45:00Z"), 120, 30, QStringLiteral("Mail"), 2, QStringLiteral("stt"),
                       QStringLiteral("llm"));
    const DashboardStatEvent &event = store->payload().events.at(0);
    EXPECT_EQ(event.eventDate, QStringLiteral("2026-01-31"));
    // The hour comes from the time passed in, not from the clock, which stands at 9.
    EXPECT_EQ(event.eventHour, 17);
    EXPECT_EQ(event.count, 1);
    EXPECT_EQ(event.sourceApp, QStringLiteral("Mail"));
    EXPECT_EQ(event.contextLevel, 2);
    EXPECT_EQ(store->payload().firstEventDate, QStringLiteral("2026-01-31"));

    const UsageStats all = store->usageStats(DashboardTimeRange::all);
    EXPECT_EQ(all.recordingCount, 1);
    EXPECT_EQ(all.totalCharacters, 120);
    // 120 characters take 90 seconds to type and were spoken in 30, which makes 3.
    EXPECT_DOUBLE_EQ(all.efficiencyMultiplier, 90.0 / 30.0);
    EXPECT_EQ(all.firstRecordedDate, utc("2026-01-31T00:00:00Z"));

    EXPECT_EQ(makeStore()->payload(), store->payload());
    // An absent label is omitted, not written as null.
    store->recordEvent(m_clock.wallNow(), 1, 1);
    EXPECT_FALSE(storedPayload().contains("null"));
}

TEST_F(DashboardStatsStoreTest, WithoutStoredDataTheEmptyPayloadIsWrittenAtOnce)
{
    // Unreadable data is treated like none: the store starts empty and replaces the text at once.
    storePayload("not json");
    auto store = makeStore();
    EXPECT_EQ(store->usageStats(DashboardTimeRange::all), UsageStats::empty());
    const auto stored = DashboardStatsPayload::fromJson(storedPayload());
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, DashboardStatsPayload{});
}

TEST_F(DashboardStatsStoreTest, LegacyDataIsSummedIntoTheAggregateAndRewrittenInTheNewForm)
{
    // There is no aggregate here, so it is summed from the events: 1+2 recordings, 10+30 seconds,
    // 20+100 characters, 5+45 seconds saved. The first date is the earliest one, although it
    // stands second in the list.
    storePayload("{\"firstRunAt\":700000000,\"events\":[" + eventJson("2026-01-20", 1, 10, 20, 5) + ","
                 + eventJson("2025-12-01", 2, 30, 100, 45) + "]}");
    auto store = makeStore();
    const DashboardStatsPayload &payload = store->payload();
    EXPECT_EQ(payload.events.size(), 2);
    EXPECT_EQ(payload.lifetimeAggregate, (DashboardLifetimeAggregate{3, 40, 120, 50}));
    EXPECT_EQ(payload.firstEventDate, QStringLiteral("2025-12-01"));
    const auto rewritten = DashboardStatsPayload::fromJson(storedPayload());
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(*rewritten, payload);
}

TEST_F(DashboardStatsStoreTest, EventsOlderThanFiveYearsAndUnreadableDatesExpireButTheAggregateStays)
{
    // The clock says 2026-01-31, so 2021-01-31 is the last day kept and the day before it expires.
    // The date with slashes cannot be read and goes too. The aggregate already counts all three
    // and is not reduced.
    storePayload("{\"lifetimeAggregate\":{\"recordingCount\":3,\"totalDurationSeconds\":30,\"totalCharacters\":60,"
                 "\"totalTimeSavedSeconds\":15},\"events\":["
                 + eventJson("2021-01-30") + "," + eventJson("2021-01-31") + "," + eventJson("2026/01/30") + "]}");
    auto store = makeStore();
    ASSERT_EQ(store->payload().events.size(), 1);
    EXPECT_EQ(store->payload().events[0].eventDate, QStringLiteral("2021-01-31"));
    EXPECT_EQ(store->payload().lifetimeAggregate.recordingCount, 3);
    EXPECT_EQ(DashboardStatsPayload::fromJson(storedPayload())->events.size(), 1);

    // One day later the boundary moves with it.
    m_clock.setWallTime(utc("2026-02-01T00:00:01Z"));
    store->dropExpiredEvents(m_clock.wallNow());
    EXPECT_TRUE(store->payload().events.isEmpty());
    // No event is left, so this 3 can only come from the aggregate.
    EXPECT_EQ(store->usageStats(DashboardTimeRange::all).recordingCount, 3);
}

TEST_F(DashboardStatsStoreTest, TheWeekOnAMondayRunsFromTheTuesdayBefore)
{
    // A week is seven days with today included: January 27 to February 2, so January 26 falls just
    // outside. A month is 30 days counted the same way and starts on January 4, which leaves out
    // January 3.
    storePayload("{\"lifetimeAggregate\":{\"recordingCount\":4,\"totalDurationSeconds\":40,\"totalCharacters\":80,"
                 "\"totalTimeSavedSeconds\":20},\"firstEventDate\":\"2025-12-01\",\"events\":["
                 + eventJson("2026-01-03") + "," + eventJson("2026-01-26") + "," + eventJson("2026-01-27") + ","
                 + eventJson("2026-02-02") + "]}");
    m_clock.setWallTime(utc("2026-02-02T12:00:00Z")); // a Monday
    auto store = makeStore();

    const UsageStats week = store->usageStats(DashboardTimeRange::week);
    EXPECT_EQ(week.recordingCount, 2);
    EXPECT_DOUBLE_EQ(week.totalDurationSeconds, 20);
    EXPECT_EQ(week.totalCharacters, 40);
    // The first date is that of the whole history, not of the range asked for.
    EXPECT_EQ(week.firstRecordedDate, utc("2025-12-01T00:00:00Z"));
    EXPECT_EQ(store->usageStats(DashboardTimeRange::month).recordingCount, 3);
    EXPECT_EQ(store->usageStats(DashboardTimeRange::all).recordingCount, 4);
}

TEST_F(DashboardStatsStoreTest, ACachedAnswerIsRecomputedAfterMidnightAndAfterTheNextEvent)
{
    storePayload("{\"lifetimeAggregate\":{\"recordingCount\":1,\"totalDurationSeconds\":10,\"totalCharacters\":20,"
                 "\"totalTimeSavedSeconds\":5},\"events\":["
                 + eventJson("2026-01-02") + "]}");
    // January 2 is the 30th day back, counting today, so it is still in the month. Two minutes
    // later it is the 31st.
    m_clock.setWallTime(utc("2026-01-31T23:59:00Z"));
    auto store = makeStore();
    EXPECT_EQ(store->usageStats(DashboardTimeRange::month).recordingCount, 1);

    // The same store is asked again, so an answer kept from before midnight would wrongly still
    // count 1.
    m_clock.setWallTime(utc("2026-02-01T00:01:00Z"));
    EXPECT_EQ(store->usageStats(DashboardTimeRange::month), UsageStats::empty());

    store->recordEvent(m_clock.wallNow(), 8, 2);
    EXPECT_EQ(store->usageStats(DashboardTimeRange::month).recordingCount, 1);
    // The older event has left the month but not the history, so it still gives a sample.
    EXPECT_EQ(store->activitySamples().size(), 2);
}

TEST_F(DashboardStatsStoreTest, ActivitySamplesAreOnePerEventAtTheStartOfItsDay)
{
    auto store = makeStore();
    store->recordEvent(utc("2026-01-30T10:00:00Z"), 10, 2);
    store->recordEvent(utc("2026-01-30T15:00:00Z"), 30, 6);
    const QList<DashboardActivitySample> samples = store->activitySamples();
    // Two events on one day stay two samples; the store does not add them up by day.
    ASSERT_EQ(samples.size(), 2);
    EXPECT_EQ(samples[0], (DashboardActivitySample{utc("2026-01-30T00:00:00Z"), 10, 2, 1}));
    EXPECT_EQ(samples[1], (DashboardActivitySample{utc("2026-01-30T00:00:00Z"), 30, 6, 1}));
}

TEST_F(DashboardStatsStoreTest, ResetForgetsEverythingIncludingTheFirstDate)
{
    auto store = makeStore();
    store->recordEvent(m_clock.wallNow(), 10, 2);
    store->resetStats();
    EXPECT_EQ(store->usageStats(DashboardTimeRange::all), UsageStats::empty());
    EXPECT_TRUE(store->activitySamples().isEmpty());
    // The saved payload must be empty as well, or the next store would bring the old figures back.
    EXPECT_EQ(*DashboardStatsPayload::fromJson(storedPayload()), DashboardStatsPayload{});
}

TEST(DashboardTimeRangeTest, RawValuesRoundTrip)
{
    for (const auto &[range, raw] : dashboardTimeRange::kRawValues) {
        EXPECT_EQ(dashboardTimeRange::rawValue(range), QLatin1String(raw));
        EXPECT_EQ(dashboardTimeRange::fromRawValue(QLatin1String(raw)), range);
    }
    // A raw value outside the table gives no range instead of a default one.
    EXPECT_FALSE(dashboardTimeRange::fromRawValue(QStringLiteral("1y")));
}

} // namespace
