/*
 * Checks the rewriting of spoken numbers in a transcript as digits: a Chinese pass, then an
 * English one, with glossary terms left as they are. Protection is tested by itself as lists of
 * ranges, each a start and a length in the text, and then through whole transcripts. The later
 * tests cover the cheap checks that decide whether the step runs, including the speech model for
 * which it is skipped.
 */
#include "postprocess/NumeralNormalization.h"
#include "core/NumeralNormalizationMode.h"

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

QString normalized(const QString &text, const QStringList &glossary = {})
{
    return normalizeTranscriptNumerals(text, glossary).text;
}

TEST(NumeralNormalization, ChineseThenEnglishOverTheWholeTranscript)
{
    // 十分 is an adverb here and not a number, so it must stay while 三十 and twenty are converted.
    const QString transcript = QStringLiteral("我买了三十个苹果, twenty percent off, 十分划算");
    const NumeralNormalizationResult result = normalizeTranscriptNumerals(transcript, QStringList{});
    EXPECT_EQ(result.text, QStringLiteral("我买了30个苹果, 20 percent off, 十分划算"));
    EXPECT_TRUE(result.changed);

    // A lone 一 before a measure word stays as written, and `changed` must then be false.
    const NumeralNormalizationResult lone = normalizeTranscriptNumerals(QStringLiteral("我要一个"), QStringList{});
    EXPECT_EQ(lone.text, QStringLiteral("我要一个"));
    EXPECT_FALSE(lone.changed);
}

TEST(NumeralNormalization, GlossaryTermsMatchWholeAndCaseInsensitive)
{
    // Matches start at 0, 4 and 24; the ios inside biosphere and ios_x is rejected because a
    // letter or an underscore touches it. The repeated term adds no second range, and the empty
    // one matches nothing.
    const QString text = QStringLiteral("IOS ios biosphere ios_x iOS");
    EXPECT_EQ(GlossaryProtection({QStringLiteral("iOS"), QStringLiteral("iOS"), QString()}).protectedRanges(text),
              (QList<TextRange>{{0, 3}, {4, 3}, {24, 3}}));

    // The dot must match literally: as a pattern wildcard it would also accept 2x0 at the start.
    // The real match begins at 15 + 4 = 19.
    const QString literal = QStringLiteral("rev 2x0 (final) or rev 2.0 (final)");
    EXPECT_EQ(GlossaryProtection({QStringLiteral("rev 2.0 (final)")}).protectedRanges(literal),
              (QList<TextRange>{{19, 15}}));

    // Chinese is written without spaces between words, so neighbouring characters do not block a
    // match, unlike the Latin letters in OpenAI below.
    EXPECT_EQ(GlossaryProtection({QStringLiteral("三星")}).protectedRanges(QStringLiteral("我的三星手机")),
              (QList<TextRange>{{2, 2}}));
    EXPECT_TRUE(GlossaryProtection({QStringLiteral("Open")}).protectedRanges(QStringLiteral("OpenAI")).isEmpty());
    // New York covers 0 to 8 and York City 4 to 13, which unite into one range of 13.
    EXPECT_EQ(GlossaryProtection({QStringLiteral("New York"), QStringLiteral("York City")})
                  .protectedRanges(QStringLiteral("New York City and New York")),
              (QList<TextRange>{{0, 13}, {18, 8}}));
}

TEST(NumeralNormalization, MergingSortsAndUnitesOverlappingOrTouchingRanges)
{
    // {0, 3} ends at 3, where {3, 2} begins, giving {0, 5}; {10, 2} and {11, 5} overlap and reach
    // to 16, giving {10, 6}.
    EXPECT_EQ(GlossaryProtection::mergeRanges({{10, 2}, {0, 3}, {3, 2}, {11, 5}, {20, 1}}),
              (QList<TextRange>{{0, 5}, {10, 6}, {20, 1}}));
    // A range inside another must not shorten it: the end stays at 14.
    EXPECT_EQ(GlossaryProtection::mergeRanges({{4, 10}, {5, 2}}), (QList<TextRange>{{4, 10}}));
    EXPECT_TRUE(GlossaryProtection::mergeRanges({}).isEmpty());
}

TEST(NumeralNormalization, GlossaryTermsShieldTheNumeralRunsTheyAreGluedTo)
{
    // 三 belongs both to the number 五十三 and to the term, so the whole run is left alone.
    const QStringList samsung{QStringLiteral("三星")};
    EXPECT_EQ(normalized(QStringLiteral("五十三星"), samsung), QStringLiteral("五十三星"));
    EXPECT_EQ(normalized(QStringLiteral("五十三星")), QStringLiteral("53星"));
    // The term itself is {3, 2}; its range grows left over the adjoining 五十 to {1, 4}, while the
    // separate 三十 stays open to conversion.
    EXPECT_EQ(GlossaryProtection(samsung).protectedRangesWithNumeralRuns(QStringLiteral("买五十三星和三十个")),
              (QList<TextRange>{{1, 4}}));

    // The same growth to the right: 第一 takes in the 一 of 一百, so 百 is protected too.
    const QStringList first{QStringLiteral("第一")};
    EXPECT_EQ(normalized(QStringLiteral("第一百名"), first), QStringLiteral("第一百名"));
    EXPECT_EQ(normalized(QStringLiteral("第一百名")), QStringLiteral("第100名"));

    // Each unprotected stretch is its own segment: '五' before the term is a whole segment.
    EXPECT_EQ(normalized(QStringLiteral("五 Talvenor 三十个"), {QStringLiteral("Talvenor")}),
              QStringLiteral("5 Talvenor 30个"));
}

TEST(NumeralNormalization, EnglishPassProtectsTermsFoundAgainAfterTheChinesePass)
{
    const QStringList club{QStringLiteral("Twenty Percent Club")};
    // The Chinese pass can change the length of the text, as when 一百 becomes 100, so ranges found
    // in the original text cannot be relied on in the English pass.
    const QString transcript = QStringLiteral("买三十个, Twenty Percent Club, twenty percent");
    EXPECT_EQ(normalized(transcript, club), QStringLiteral("买30个, Twenty Percent Club, 20 percent"));
    EXPECT_EQ(normalized(transcript), QStringLiteral("买30个, 20 Percent Club, 20 percent"));

    // A protection built beforehand must give the same text as passing the term list, so a caller
    // may build it once and reuse it.
    const GlossaryProtection compiledOnce(club);
    EXPECT_EQ(normalizeTranscriptNumerals(transcript, compiledOnce).text, normalized(transcript, club));
}

TEST(NumeralNormalization, CheapTestsDecideWhetherTheStepRuns)
{
    EXPECT_FALSE(containsNumeralCandidate(QStringLiteral("call 555 1234")));
    EXPECT_FALSE(containsChineseNumeralCharacter(QStringLiteral("call 555 1234")));
    EXPECT_TRUE(containsNumeralCandidate(QStringLiteral("Twenty apples")));
    EXPECT_TRUE(containsNumeralCandidate(QStringLiteral("uh oh")));
    EXPECT_FALSE(containsNumeralCandidate(QStringLiteral("seconds and thirds")));
    EXPECT_FALSE(containsChineseNumeralCharacter(QStringLiteral("现在几点")));
    EXPECT_TRUE(containsChineseNumeralCharacter(QStringLiteral("十亿")));

    const MultimodalConfig plain;
    EXPECT_FALSE(shouldNormalizeTranscriptNumerals(QStringLiteral("call 555 1234"), plain));
    // The answer is yes although the normaliser leaves this very text unchanged: a yes does not
    // promise a change.
    EXPECT_TRUE(shouldNormalizeTranscriptNumerals(QStringLiteral("我要一个"), plain));
    EXPECT_TRUE(shouldNormalizeTranscriptNumerals(QStringLiteral("five percent"), plain));
}

TEST(NumeralNormalization, OnlyTheUndatedRealtimeModelSkipsTheStep)
{
    MultimodalConfig config;
    config.transcriptionRoute = TranscriptionRoute::customProvider;
    config.speechRecognition = {MultimodalProvider::dashscope, {}, QStringLiteral("fun-asr-realtime"), {}};
    EXPECT_TRUE(usesFunASRRealtimeTranscription(config));
    EXPECT_FALSE(shouldNormalizeTranscriptNumerals(QStringLiteral("five percent"), config));

    config.speechRecognition.customModelId = QStringLiteral("  \n");
    EXPECT_TRUE(usesFunASRRealtimeTranscription(config)); // blank custom id: the selected id decides
    // The custom id is trimmed and then wins over the selected one. Its dated name is not the
    // undated one, so the model no longer counts.
    config.speechRecognition.customModelId = QStringLiteral(" fun-asr-realtime-2026-02-28 ");
    EXPECT_FALSE(usesFunASRRealtimeTranscription(config));
    // Back to the selected id, so that the checks below turn on the route and the provider alone.
    config.speechRecognition.customModelId.clear();

    config.transcriptionRoute = TranscriptionRoute::defaultBFF;
    EXPECT_FALSE(usesFunASRRealtimeTranscription(config));
    config.transcriptionRoute = TranscriptionRoute::customProvider;
    config.speechRecognition.provider = MultimodalProvider::custom;
    EXPECT_FALSE(usesFunASRRealtimeTranscription(config));
}

TEST(NumeralNormalization, ModeTextsAreTheCaseNames)
{
    for (const auto &[mode, text] : kNumeralNormalizationModeTable.entries)
        EXPECT_EQ(kNumeralNormalizationModeTable.value(QString::fromLatin1(text)), mode);
    EXPECT_EQ(kNumeralNormalizationModeTable.text(NumeralNormalizationMode::transcriptionOnly),
              QStringLiteral("transcriptionOnly"));
    // Lookup is exact: an unlisted text gives no mode rather than a default one.
    EXPECT_EQ(kNumeralNormalizationModeTable.value(QStringLiteral("TwoPassAI")), std::nullopt);
}

} // namespace
