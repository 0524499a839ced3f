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

// An unrelated write in a suite that also holds one large data value, of the given size in KiB:
// the prompt configuration with a full glossary (2000 terms of up to 120 characters) is well
// under 1 MiB.
static void BM_PreferenceWriteBesideALargeValue(benchmark::State &state)
{
    QTemporaryDir dir;
    talvenor::PreferenceStore store(dir.filePath("suite.json"));
    for (int i = 0; i < 100; ++i)
        store.setValue(QStringLiteral("Talvenor.key%1").arg(i), i);
    QByteArray document;
    while (document.size() < state.range(0) * 1024)
        document += R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","term":"a glossary term of some length","createdAt":1.5},)";
    store.setValue(QStringLiteral("Talvenor.promptConfiguration"), document);
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.setValue(QStringLiteral("Talvenor.widgetPositionX"), ++n));
}
BENCHMARK(BM_PreferenceWriteBesideALargeValue)->Arg(1024)->Arg(13 * 1024)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
