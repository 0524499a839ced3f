/*
 * Checks, with tables of spoken text, when Chinese numerals turn into Arabic digits and when they
 * must stay as spoken. The strict integer parser and the test for colloquial tails are called
 * directly; the remaining tables run whole phrases through the normalizer, where the words around
 * a numeral decide. Many rows come in pairs that differ by a character or two, so a rule loosened
 * for one phrase shows up as a failure in its neighbour.
 */
#include "postprocess/ChineseNumerals.h"

#include <gtest/gtest.h>

#include <optional>

using namespace talvenor;
using namespace talvenor::chineseNumerals;

namespace {

struct Case {
    const char *input;
    const char *expected; // nullptr: unchanged
};

// A null expectation compares the output with the input itself, so a row for unchanged text also
// catches lost spaces or punctuation.
void expectNormalized(std::initializer_list<Case> cases)
{
    for (const Case &c : cases) {
        const QString input = QString::fromUtf8(c.input);
        SCOPED_TRACE(c.input);
        EXPECT_EQ(normalizeChineseNumerals(input), c.expected ? QString::fromUtf8(c.expected) : input);
    }
}

TEST(ChineseNumerals, IntegersWithUnitsAndDigitStrings)
{
    // Units add up, as in 一亿二千万 = 100,000,000 + 20,000,000, while a text without units is read
    // digit by digit, so 二零二四 is 2024. A skipped place needs exactly one zero: 三百零五 is 305, but
    // 三百五 and 一千零零五 are refused.
    const std::pair<const char *, std::optional<qint64>> cases[] = {
        {"一千零五", 1005}, {"二十万", 200'000}, {"一亿二千万", 120'000'000}, {"两百", 200},
        {"十五", 15}, {"拾五", 15}, {"一百一十", 110}, {"三万五千", 35'000}, {"二零二四", 2024},
        {"三百零五", 305}, {"一万零五", 10'005}, {"九千九百九十九亿九千九百九十九万九千九百九十九", 999'999'999'999LL},
        {"", std::nullopt}, {"一万亿", std::nullopt}, {"五十五十", std::nullopt}, {"一百十", std::nullopt},
        {"一百零", std::nullopt}, {"千万", std::nullopt}, {"万一", std::nullopt}, {"百", std::nullopt},
        {"三百五", std::nullopt}, {"零十", std::nullopt}, {"一千零零五", std::nullopt}, {"一零万", std::nullopt},
        {"九九九九九九九九九九九九九九九九九九九九", std::nullopt}, // overflows 64 bits
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseChineseInteger(QString::fromUtf8(text)), expected);
    }
}

TEST(ChineseNumerals, ColloquialAbbreviationsAreRecognised)
{
    // The tail is a bare digit after a unit above ten with no zero between. In 二十五 the digit is
    // simply the ones place, and in 一万〇五 the zero makes the value exact.
    for (const char *abbreviated : {"三百五", "两万五", "一千二百三"})
        EXPECT_TRUE(hasAbbreviatedUnitTail(QString::fromUtf8(abbreviated))) << abbreviated;
    for (const char *plain : {"三百零五", "三百", "二十五", "一万〇五", "五"})
        EXPECT_FALSE(hasAbbreviatedUnitTail(QString::fromUtf8(plain))) << plain;
}

TEST(ChineseNumerals, RunsInACountingContextBecomeDigits)
{
    // The result is built as text, not as a number: 零零七 must keep its zeros and become 007.
    expectNormalized({
        {"三十个", "30个"},
        {"二零二四年", "2024年"},
        {"零零七", "007"},
        {"二〇二四", "2024"},
        {"第二", "第2"},
        {"三个", "3个"},
        {"第三名", "第3名"},
        {"十五", "15"},
        {"三万五千人", "35000人"},
        {"三百零五", "305"},
        {"五", "5"},      // the whole segment
        {" 五\n", " 5\n"}, // the whole segment once trimmed
        {"验证码四五六", "验证码456"},
        {"没有数字", nullptr},
    });
}

TEST(ChineseNumerals, PointsAreDecimalsOrClockTimes)
{
    // The same 点 is a decimal point or an hour mark. After a decimal point zeros count, so 一百点零五
    // gives 100.05; after a time of day such as 早上 the minutes are a number, so 零五 gives 5.
    // Minutes of 七十 leave the whole phrase alone.
    expectNormalized({
        {"三点五", "3.5"},
        {"三点一四", "3.14"},
        {"零点五", "0.5"},
        {"一百点零五", "100.05"},
        {"三点五十", nullptr},
        {"晚上八点三十", "晚上8点30"},
        {"早上十点零五", "早上10点5"},
        {"三点五分", "3点5分"},
        {"三点五秒", "3点5秒"},
        {"下午三点七十", nullptr},
        {"八点半", "8点半"},
        {"两点", nullptr},
        {"两点半", nullptr},
    });
}

TEST(ChineseNumerals, OrdinaryWordsStayAsSpoken)
{
    // A lone 五 converts when it is the whole segment, but a full stop after it is enough to keep
    // it as spoken.
    expectNormalized({
        {"我要一个", nullptr},
        {"两个人", nullptr},
        {"一两个", nullptr},
        {"第一名", nullptr},
        {"五。", nullptr},
        {"三十多个", nullptr},
        {"五十来岁", nullptr},
        {"一百左右", nullptr},
        {"三三两两", nullptr},
        {"三百五", nullptr},
        {"九九八十一", nullptr},
        {"三心二意", nullptr},
        {"千方百计", nullptr},
        {"百发百中", nullptr},
        {"一五一十", nullptr},
        {"乱七八糟", nullptr},
    });
}

// Idioms and approximate amounts whose characters are not a quantity, each beside a real
// quantity of the same characters that must still convert.
TEST(ChineseNumerals, IdiomsAndApproximateAmountsAreNotQuantities)
{
    // Two digits side by side before a measure word may be a rough amount: 三四个人 and 三五个 stay,
    // while 三六个 becomes 36个. After 编号 the same kind of pair is a code, so 三四 becomes 34.
    expectNormalized({
        {"这件事十分重要", nullptr},
        {"休息十分钟", "休息10分钟"},
        {"八点十分出发", "8点10分出发"},
        {"十足的把握", nullptr},
        {"十全十美", nullptr},
        {"十个", "10个"},
        {"十字路口", nullptr},
        {"十有八九", nullptr},
        {"十万火急", nullptr},
        {"十万人", "100000人"},
        {"一点一滴", nullptr},
        {"一点一点地", nullptr},
        {"一点五", "1.5"},
        {"一些", nullptr},
        {"一起", nullptr},
        {"一样", nullptr},
        {"以防万一", nullptr},
        {"三两个", nullptr},
        {"三四个人", nullptr},
        {"两三天", nullptr},
        {"三五个", nullptr},
        {"七八个", nullptr},
        {"三六个", "36个"},
        {"编号三四", "编号34"},
        {"十几个", nullptr},
        {"二十几岁", nullptr},
        {"几十个", nullptr},
        {"数十人", nullptr},
        {"五十个", "50个"},
    });
}

// Sayings recognised by their shape rather than by name, next to quantities of the same shape
// or the same characters that are real and must still convert.
TEST(ChineseNumerals, SetPhrasesOfNumeralsAreNotQuantities)
{
    // 以一当十。 ends in the same 十。 as the last row, yet only the last row converts, so punctuation
    // alone cannot settle the case.
    expectNormalized({
        {"他三天两头迟到", nullptr},
        {"四分五裂", nullptr},
        {"三年五载", nullptr},
        {"三番五次", nullptr},
        {"十拿九稳", nullptr},
        {"八九不离十", nullptr},
        {"八九不离十了", nullptr},
        {"以一当十。", nullptr},
        {"我十分钟后到", "我10分钟后到"},
        {"三天后", "3天后"},
        {"三月五日", "3月5日"},
        {"八点十分", "8点10分"},
        {"一天三次", "一天3次"},
        {"排名第十", "排名第10"},
        {"数到十个", "数到10个"},
        {"十", "10"},
        {"，十。", "，10。"},
    });
}

} // namespace
