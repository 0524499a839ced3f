#include "DashboardActivityFixture.h"

#include "history/DashboardStatsStore.h"
#include "history/HistoryPreferenceKeys.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "screens/dashboard/HomeDashboard.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

using namespace talvenor;

namespace {

constexpr int kEvents = 100000;

// A clock that stands still, so every run counts the same days.
class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime now)
        : m_now(std::move(now))
    {
    }
    MonotonicTime monotonicNow() const override { return {}; }
    QDateTime wallNow() const override { return m_now; }
    std::unique_ptr<ClockTimer> createTimer(QObject *) override { return nullptr; }

private:
    QDateTime m_now;
};

struct StoredEvents {
    QTemporaryDir folder;
    PreferenceStore shared{folder.filePath(QStringLiteral("shared.json"))};
    FixedClock clock{QDateTime(QDate(2026, 3, 18), QTime(15, 0), QTimeZone("Europe/Berlin"))};

    StoredEvents()
    {
        shared.setValue(QString::fromLatin1(historyPreferenceKeys::kDashboardStatsPayload),
                        testing::dashboardEvents(clock.wallNow().date(), kEvents).toJson());
    }

    HomeDashboardInputs inputs(DashboardActivityPeriod period) const
    {
        return {.range = DashboardTimeRange::month,
                .period = period,
                .now = clock.wallNow(),
                .calendar = {QTimeZone("Europe/Berlin"), Qt::Monday},
                .language = AppLanguage::en,
                .systemLocale = QLocale(QStringLiteral("en_US"))};
    }
};

// The first evaluation after the statistics changed (the store holds no samples and no totals
// yet): the store turns 100 000 events into samples and the range's totals, and the dashboard
// buckets a year of days and the weekly trend.
void BM_HomeDashboard_100kEvents_AfterChange(benchmark::State &state)
{
    StoredEvents events;
    const HomeDashboardInputs inputs = events.inputs(DashboardActivityPeriod::week);
    std::optional<DashboardStatsStore> store;
    for (auto _ : state) {
        state.PauseTiming();
        store.reset();
        store.emplace(events.shared, events.clock, QTimeZone("Europe/Berlin"));
        state.ResumeTiming();
        benchmark::DoNotOptimize(buildHomeDashboard(*store, inputs));
    }
}
BENCHMARK(BM_HomeDashboard_100kEvents_AfterChange)->Unit(benchmark::kMillisecond)->Iterations(20);

// What every later evaluation costs (a range or period switch, a language change): the store
// answers from what it holds and the dashboard buckets again.
void BM_HomeDashboard_100kEvents_Redraw(benchmark::State &state)
{
    StoredEvents events;
    DashboardStatsStore store(events.shared, events.clock, QTimeZone("Europe/Berlin"));
    const HomeDashboardInputs inputs = events.inputs(DashboardActivityPeriod::week);
    buildHomeDashboard(store, inputs);
    for (auto _ : state)
        benchmark::DoNotOptimize(buildHomeDashboard(store, inputs));
}
BENCHMARK(BM_HomeDashboard_100kEvents_Redraw)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
