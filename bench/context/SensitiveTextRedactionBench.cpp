// One unbroken run of 10k to 100k characters through the masking of personal data, in the shapes
// a backtracking e-mail pattern reads again from every start: letters only, letters with an "@"
// in the middle and no domain, "a@" over and over, a domain of dots without a top-level part,
// and a run of digits. The goal is 50 ms or less for 100k characters in every shape.

#include "context/SensitiveTextRedaction.h"

#include <benchmark/benchmark.h>

using namespace talvenor;

namespace {

enum Shape : int64_t { letters, lonelyAt, atSigns, dottedDomain, digits };

QString run(Shape shape, qsizetype size)
{
    switch (shape) {
    case letters:
        return QString(size, u'a');
    case lonelyAt:
        return QString(size / 2, u'a') + u'@' + QString(size / 2, u'b');
    case atSigns:
        return QStringLiteral("a@").repeated(size / 2);
    case dottedDomain:
        return QStringLiteral("x@") + QStringLiteral("a.").repeated(size / 2) + u'1';
    case digits:
        return QString(size, u'7');
    }
    return {};
}

void BM_RedactUnbrokenRun(benchmark::State &state)
{
    const QString text = run(Shape(state.range(0)), state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(sensitiveTextRedaction::redactSensitiveText(text));
    state.SetItemsProcessed(state.iterations() * text.size());
}

BENCHMARK(BM_RedactUnbrokenRun)
    ->ArgNames({"shape", "characters"})
    ->ArgsProduct({{letters, lonelyAt, atSigns, dottedDomain, digits}, {10'000, 100'000}})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
