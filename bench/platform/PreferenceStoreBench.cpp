#include "platform/PreferenceStore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// Every preference write rewrites its suite atomically; this measures what one write costs
// with a realistic number of keys in the suite.
static void BM_PreferenceWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    talvenor::PreferenceStore store(dir.filePath("suite.json"));
    for (int i = 0; i < state.range(0); ++i)
        store.setValue(QStringLiteral("Talvenor.key%1").arg(i), i);
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.setValue(QStringLiteral("Talvenor.widgetPositionX"), ++n));
}
BENCHMARK(BM_PreferenceWrite)->Arg(10)->Arg(100);

BENCHMARK_MAIN();
