// Per-call cost of numeral normalisation on a 2 kB transcript that mixes English and Chinese
// dictation, with 0, 50 and 500 glossary terms. The glossary's patterns are compiled once,
// outside the timed loop, as a caller that keeps its GlossaryProtection does; the *Compiling
// variant builds them on every call for comparison.

#include "postprocess/NumeralNormalization.h"

#include <benchmark/benchmark.h>

using namespace talvenor;

namespace {

QString mixedTranscript()
{
    static const QStringList sentences{
        QStringLiteral("The meeting moved to quarter past three and the budget grew by twenty five percent. "),
        QStringLiteral("我们下午三点开会，一共三十个人参加，预算是两万五千元。"),
        QStringLiteral("Please send the code one two three four to room four oh four by May fifth. "),
        QStringLiteral("这件事十分重要，大概三四个人负责，十几天完成。"),
        QStringLiteral("It cost one hundred dollars and fifty cents at seven thirty pm in Talvenor Studio. "),
        QStringLiteral("第三章讲二零二四年的数据，增长了百分之十二点五。"),
        QStringLiteral("I have twenty apples and a hundred ideas for version two point one. "),
    };
    QString text;
    for (qsizetype i = 0; text.toUtf8().size() < 2048; ++i)
        text += sentences[i % sentences.size()];
    return text;
}

// Half the terms are Latin, half Chinese; a few of each occur in the transcript.
QStringList glossary(int count)
{
    QStringList terms;
    for (int i = 0; i < count; ++i) {
        if (i % 25 == 0)
            terms << (i % 2 ? QStringLiteral("三星") : QStringLiteral("Talvenor Studio"));
        else if (i % 2)
            terms << QStringLiteral("项目代号%1").arg(i);
        else
            terms << QStringLiteral("Product-%1 (beta)").arg(i);
    }
    return terms;
}

void BM_NormalizeWithCompiledGlossary(benchmark::State &state)
{
    const QString transcript = mixedTranscript();
    const GlossaryProtection protection(glossary(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(normalizeTranscriptNumerals(transcript, protection));
    state.SetBytesProcessed(state.iterations() * transcript.toUtf8().size());
}
BENCHMARK(BM_NormalizeWithCompiledGlossary)->Arg(0)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_NormalizeCompilingGlossary(benchmark::State &state)
{
    const QString transcript = mixedTranscript();
    const QStringList terms = glossary(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(normalizeTranscriptNumerals(transcript, terms));
}
BENCHMARK(BM_NormalizeCompilingGlossary)->Arg(0)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
