/*
 * Runs English sentences through the numeral normalizer and checks which number words become
 * digits. The text is cut into tokens, neighbouring number words form a run, and a run changes
 * only when something beside it names its kind: a measure, money, a date, a code or a clock time.
 * Rows that must stay unchanged matter as much as the others, since a wrong digit damages ordinary
 * prose. The last test adds ranges of the text that the normalizer must leave alone.
 */
#include "postprocess/EnglishNumeralNormalizationProcessor.h"

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

struct EnglishCase {
    const char *input;
    const char *expected; // nullptr: unchanged
};

// One processor serves all rows of a table, and the empty second argument means that no part of
// the text is protected.
void expectEnglishNormalized(std::initializer_list<EnglishCase> cases)
{
    const EnglishNumeralNormalizationProcessor processor;
    for (const EnglishCase &c : cases) {
        const QString input = QString::fromUtf8(c.input);
        SCOPED_TRACE(c.input);
        EXPECT_EQ(processor.normalize(input, {}), c.expected ? QString::fromUtf8(c.expected) : input);
    }
}

TEST(EnglishNumeralNormalization, TokensAreLowerCaseWordsDigitGroupsAndMeridiems)
{
    const QString text = QStringLiteral("At 3,000.50 P.M. o’clock, it's a.m");
    QStringList words;
    QList<TextRange> ranges;
    for (const auto &token : EnglishNumeralNormalizationProcessor::tokenize(text)) {
        words << token.word;
        ranges << token.range;
    }
    // Every "." goes, also from digit groups.
    EXPECT_EQ(words, (QStringList{"at", "3,00050", "pm", "o’clock", "it's", "am"}));
    // The range points into the original text, not the cleaned word: "P.M." starts at 12 and takes
    // four characters, although its word "pm" has two. Replacements rely on this to hit the right
    // place.
    EXPECT_EQ(ranges[2], (TextRange{12, 4}));
    // Spaces, hyphens and line breaks keep a run together, so "twenty-five" is one number. A comma
    // ends it.
    EXPECT_TRUE(EnglishNumeralNormalizationProcessor::isJoiningGap(u""));
    EXPECT_TRUE(EnglishNumeralNormalizationProcessor::isJoiningGap(u" -\n "));
    EXPECT_FALSE(EnglishNumeralNormalizationProcessor::isJoiningGap(u", "));
}

TEST(EnglishNumeralNormalization, OnlyARunWithAContextChanges)
{
    // Two runs in one sentence are judged separately, each by its own measure word.
    expectEnglishNormalized({
        {"I have twenty apples", nullptr},
        {"call five", nullptr},
        {"twenty-five percent", "25 percent"},
        {"five percent", "5 percent"},
        {"one second please", nullptr}, // "second" joins the run, so nothing names its kind
        {"three point five kilometers", "3.5 kilometers"},
        {"minus ten degrees", "-10 degrees"},
        {"two hundred gigabytes and five volts", "200 gigabytes and 5 volts"},
        {"twelve hundred meters", nullptr}, // a measure whose run does not read fails for good
        {"No numbers here at all.", nullptr},
    });
}

TEST(EnglishNumeralNormalization, RunsAttachedToOtherTextOrAfterAnArticleStay)
{
    // Letters, digits of any script and signs such as "½" next to a run suggest that it belongs to
    // something larger, so it stays. An opening bracket or "#" does not. After "a" or "an" the
    // amount stays in words.
    expectEnglishNormalized({
        {"x-five percent", nullptr},
        {"/five percent", nullptr},
        {"me@five percent", nullptr},
        {"3 five percent", nullptr},
        {"五 five percent", nullptr},
        {"½ five percent", nullptr},
        {"page five 3", nullptr},
        {"page five ½", nullptr},
        {"page five", "page 5"},
        {"#five percent", "#5 percent"},
        {"(five percent)", "(5 percent)"},
        {"a hundred dollars", nullptr},
        {"an eighty dollar bill", nullptr},
        {"one hundred dollars", "100 dollars"},
    });
}

TEST(EnglishNumeralNormalization, DollarsWithCents)
{
    // Cents fill two places, so five becomes .05. The noun follows the total: exactly 1.00 keeps
    // "dollar", while 1.50 and 2.01 take "dollars", even where the speaker said "dollar". A comma
    // between the parts, or cents above 99, leaves the whole phrase as spoken.
    expectEnglishNormalized({
        {"twenty dollars and five cents", "20.05 dollars"},
        {"one dollar and fifty cents", "1.50 dollars"},
        {"one dollar and zero cents", "1.00 dollar"},
        {"ONE DOLLAR AND TEN CENTS", "1.10 DOLLARS"},
        {"it was two dollar and one cent total", "it was 2.01 dollars total"},
        {"twenty dollars, and five cents", nullptr},
        {"five dollars and a cent", nullptr},
        {"five dollars and one hundred cents", nullptr},
        // Without a cent word after the amount it is a plain measure.
        {"twenty dollars and five apples", "20 dollars and five apples"},
    });
}

TEST(EnglishNumeralNormalization, DatesAndYears)
{
    // "may" is also a verb, so it counts as a month at the start or after "on", but not after "I".
    // The day must exist in its month: February goes up to 29, as no year is known, and April to
    // 30.
    expectEnglishNormalized({
        {"May fifth", "May 5"},
        {"may fifth", "may 5"},
        {"on may fifth", "on may 5"},
        {"I may fifth", nullptr},
        {"twenty first june", "21 june"},
        {"twenty first March", "21 March"},
        {"five may go", nullptr},
        {"the fifth may", "the 5 may"},
        {"February thirtieth", nullptr},
        {"february twenty ninth", "february 29"},
        {"april thirty first", nullptr},
        {"the year nineteen ninety nine", "the year 1999"},
        {"the year nineteen", nullptr},
    });
}

TEST(EnglishNumeralNormalization, CodesAndReferences)
{
    // After "code" or "pin" the digits are joined, one two three giving 123, while "number" and
    // "page" take a cardinal. "is" may stand between the cue and the digits but is no cue itself.
    expectEnglishNormalized({
        {"code one two three", "code 123"},
        {"code is five five", "code is 55"},
        {"pin: one two", "pin: 12"},
        {"pin is four oh four", "pin is 404"},
        {"number twenty three", "number 23"},
        {"room four oh four", nullptr},
        {"page one hundred and five", "page 105"},
        {"version two point one", "version 2.1"},
        {"it is five", nullptr},
    });
}

TEST(EnglishNumeralNormalization, ClockTimes)
{
    // "at" is a weak cue: it needs the end of the text or a word like "tomorrow" after the hour,
    // or "at seven apples" would change. In "a quarter past three" the article is replaced along
    // with the time.
    expectEnglishNormalized({
        {"at seven", "at 7"},
        {"at seven tomorrow", "at 7 tomorrow"},
        {"at seven apples", nullptr},
        {"seven thirty pm", "7:30 pm"},
        {"five P.M.", "5 P.M."},
        {"seven o'clock", "7 o'clock"},
        {"thirteen pm", nullptr},
        {"at twenty five", nullptr},
        {"half to three", nullptr},
        {"quarter to one", "12:45"},
        {"quarter past three", "3:15"},
        {"a quarter past three", "3:15"},
        {"meet at a quarter to five", "meet at 4:45"},
    });
}

TEST(EnglishNumeralNormalization, ProtectedRangesAreNeverTouched)
{
    const EnglishNumeralNormalizationProcessor processor;
    const QString text = QStringLiteral("twenty percent and five percent");
    // Ranges are start and length. The first covers "twenty" exactly, and the second only its last
    // letter, yet either keeps the whole run.
    EXPECT_EQ(processor.normalize(text, {{0, 6}}), QStringLiteral("twenty percent and 5 percent"));
    EXPECT_EQ(processor.normalize(text, {{5, 2}}), QStringLiteral("twenty percent and 5 percent"));
    // This range begins at 6, right where "twenty" ends, so nothing overlaps. The protected
    // "percent" may still be read as context, because only the number is rewritten.
    EXPECT_EQ(processor.normalize(text, {{6, 8}}), QStringLiteral("20 percent and 5 percent"));
    const QString money = QStringLiteral("one dollar and five cents");
    // Protecting "five" keeps the "one" as well, since dollars and cents are replaced as a single
    // amount.
    EXPECT_EQ(processor.normalize(money, {{15, 4}}), money);
}

} // namespace
