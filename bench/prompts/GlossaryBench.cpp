#include "prompts/GlossaryCapacityPolicy.h"
#include "prompts/GlossaryLetterGroup.h"
#include "prompts/GlossaryTransferService.h"
#include "prompts/PromptConfigurationCoding.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace talvenor;

namespace {

// A full glossary of the native model's limit: Latin words, accented words, Chinese names and
// codes starting with digits, in equal shares.
QStringList mixedTerms(int count)
{
    const QStringList stems{QStringLiteral("Talvenor"), QStringLiteral("Éclair"), QStringLiteral("蓝云千帆"),
                            QStringLiteral("3D打印")};
    QStringList terms;
    for (int i = 0; i < count; ++i)
        terms.append(stems.at(i % stems.size()) + QString::number(i));
    return terms;
}

// The alphabetical glossary view and its export regroup the whole glossary each time.
void BM_LetterGroups(benchmark::State &state)
{
    const QStringList terms = mixedTerms(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(GlossaryLetterGroup::groups(terms));
}
BENCHMARK(BM_LetterGroups)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

// The first grouping of a glossary none of whose terms was seen before (the screen's first
// showing after launch).
void BM_LetterGroupsOfNewTerms(benchmark::State &state)
{
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QStringList terms = mixedTerms(static_cast<int>(state.range(0)));
        for (QString &term : terms)
            term += QStringLiteral("-g") + QString::number(generation);
        ++generation;
        state.ResumeTiming();
        benchmark::DoNotOptimize(GlossaryLetterGroup::groups(terms));
    }
}
BENCHMARK(BM_LetterGroupsOfNewTerms)->Arg(2000)->Unit(benchmark::kMillisecond);

// Every addition checks the candidate against the whole glossary.
void BM_EvaluateAddition(benchmark::State &state)
{
    const QStringList terms = mixedTerms(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(GlossaryCapacityPolicy::evaluateAddition(QStringLiteral("candidate"), terms,
                                                                         GlossaryCapacityPolicy::Limit::terms(2000)));
}
BENCHMARK(BM_EvaluateAddition)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Every change saves the whole document: encode, and decode as at launch.
void BM_SaveAndLoad(benchmark::State &state)
{
    PromptConfiguration config = PromptConfiguration::defaultConfiguration(BaseInstructionTemplate::moderate);
    const QStringList terms = mixedTerms(static_cast<int>(state.range(0)));
    for (int i = 0; i < terms.size(); ++i)
        config.glossaryTerms.append({QUuid::createUuid(), terms.at(i), ReferenceDate{800000000.0 + i}});
    for (auto _ : state) {
        const auto data = PromptConfigurationCoding::encode(config);
        benchmark::DoNotOptimize(PromptConfigurationCoding::decode(*data));
    }
}
BENCHMARK(BM_SaveAndLoad)->Arg(2000)->Unit(benchmark::kMillisecond);

// Choosing a file of 100 000 one-word lines (about 1 MB) for import, until it is refused for
// holding more terms than an import takes.
void BM_RefuseHundredThousandLineFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("many-lines.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        state.SkipWithError("cannot write the file");
    for (int i = 0; i < 100000; ++i)
        file.write("term " + QByteArray::number(i) + '\n');
    file.close();
    const GlossaryTransferService service;
    for (auto _ : state)
        benchmark::DoNotOptimize(service.readImport(path));
}
BENCHMARK(BM_RefuseHundredThousandLineFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
