#include "theme/ThemeDefinition.h"
#include "theme/ThemeDefinitionValidator.h"
#include "theme/ThemeJsonCoding.h"

#include <QFile>

#include <benchmark/benchmark.h>

using namespace talvenor;

namespace {

QByteArray defaultManifest()
{
    QFile file(QStringLiteral(":/bench/theme/default-manifest.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the default theme's manifest is missing from the benchmark's resources");
    return file.readAll();
}

// Every package read and every editor check decodes a manifest and runs the rules over it.
void BM_DecodeAndValidateDefaultTheme(benchmark::State &state)
{
    const QByteArray manifest = defaultManifest();
    for (auto _ : state) {
        const auto definition = themeJson::decode<ThemeDefinition>(manifest);
        themeDefinitionValidator::validate(definition, {});
        benchmark::DoNotOptimize(definition);
    }
}
BENCHMARK(BM_DecodeAndValidateDefaultTheme)->Unit(benchmark::kMicrosecond);

// The editor compares encodings of the draft after every edit.
void BM_EncodeDefaultTheme(benchmark::State &state)
{
    const auto definition = themeJson::decode<ThemeDefinition>(defaultManifest());
    for (auto _ : state)
        benchmark::DoNotOptimize(themeJson::encode(definition, {.isPretty = true, .hasSortedKeys = true}));
}
BENCHMARK(BM_EncodeDefaultTheme)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
