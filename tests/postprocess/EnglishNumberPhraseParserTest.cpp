/*
 * Feeds lists of English words to the number phrase parsers and checks both the values they read
 * and the phrases they refuse. Each parser has its own grammar and must use up the whole list: one
 * stray word makes the parse fail instead of giving a partial value. Results that are plain
 * quantities are compared as integers, while decimals, digit sequences and clock times are
 * compared as text, because their zeros and signs carry meaning.
 */
#include "postprocess/EnglishNumberPhraseParser.h"

#include <gtest/gtest.h>

#include <optional>

using namespace talvenor;
using namespace talvenor::englishNumberPhrase;

namespace {

// Skipping empty parts turns the phrase "" into an empty list rather than a list holding one empty
// word, so those rows test a parser given no words.
QStringList words(const char *phrase)
{
    return QString::fromUtf8(phrase).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

struct IntegerCase {
    const char *phrase;
    std::optional<qint64> expected;
};

struct TextCase {
    const char *phrase;
    const char *expected; // nullptr: the parse fails
};

// The parser is a template parameter so that each function under test can be passed by name,
// whatever its exact return type, as long as it compares with an optional integer.
template<typename Parser>
void expectIntegers(Parser parse, std::initializer_list<IntegerCase> cases)
{
    for (const IntegerCase &c : cases) {
        SCOPED_TRACE(c.phrase);
        EXPECT_EQ(parse(words(c.phrase)), c.expected);
    }
}

// Failure is compared with nullopt on its own branch, since QString::fromUtf8(nullptr) would give
// a null string inside a filled optional, which is not the same as no result.
template<typename Parser>
void expectTexts(Parser parse, std::initializer_list<TextCase> cases)
{
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.phrase);
        const std::optional<QString> parsed = parse(words(c.phrase));
        if (c.expected)
            EXPECT_EQ(parsed, std::optional<QString>(QString::fromUtf8(c.expected)));
        else
            EXPECT_EQ(parsed, std::nullopt);
    }
}

TEST(EnglishNumberPhraseParser, BelowHundredAndThousand)
{
    // A tens word may be followed by one word from one to nine, as in 20 + 1. Zero cannot fill
    // that place, and "ten" takes nothing after it.
    expectIntegers(parseBelowHundred, {
        {"zero", 0}, {"nineteen", 19}, {"ninety", 90}, {"twenty one", 21},
        {"", std::nullopt}, {"twenty zero", std::nullopt}, {"seven five", std::nullopt},
        {"ten one", std::nullopt}, {"hundred", std::nullopt}, {"twenty one two", std::nullopt},
    });
    // The "and" is optional but needs a remainder behind it, and the count before "hundred" must
    // be a single digit above zero.
    expectIntegers(parseBelowThousand, {
        {"nine hundred", 900}, {"one hundred and five", 105}, {"nine hundred ninety nine", 999},
        {"forty two", 42},
        {"hundred", std::nullopt}, {"one hundred and", std::nullopt}, {"two hundred and", std::nullopt},
        {"twenty one hundred", std::nullopt}, {"twelve hundred", std::nullopt}, {"zero hundred", std::nullopt},
        {"one hundred and and five", std::nullopt},
    });
}

TEST(EnglishNumberPhraseParser, Cardinal)
{
    // Scale words must strictly fall: a million after a thousand, or a second thousand, is
    // refused. The quintillion rows sit on both sides of the largest qint64, about 9.22
    // quintillion.
    expectIntegers(parseCardinal, {
        {"zero", 0},
        {"two thousand and twenty", 2020},
        {"one million two hundred thousand", 1'200'000},
        {"ninety nine thousand nine hundred ninety nine", 99'999},
        {"one quintillion", 1'000'000'000'000'000'000LL},
        {"nine quintillion two hundred twenty three quadrillion", 9'223'000'000'000'000'000LL},
        {"ten quintillion", std::nullopt},  // overflows 64 bits
        {"thousand", std::nullopt},
        {"twelve hundred", std::nullopt},
        {"one thousand two million", std::nullopt},
        {"one thousand one thousand", std::nullopt},
        {"zero thousand", std::nullopt},
        {"twenty first", std::nullopt},     // ordinals are not cardinal words
        {"and five", std::nullopt},
        {"", std::nullopt},
    });
}

TEST(EnglishNumberPhraseParser, SignedDecimal)
{
    // As a number "-0" would lose its sign. After "point" each word is one digit, so "zero five"
    // gives .05 and "twelve" is refused.
    expectTexts(parseSignedDecimal, {
        {"three point one four", "3.14"},
        {"zero point zero five", "0.05"},
        {"negative two point five", "-2.5"},
        {"minus forty", "-40"},
        {"minus zero", "-0"},
        {"minus", nullptr},
        {"point five", nullptr},
        {"two point twelve", nullptr},
        {"two point", nullptr},
        {"two minus three", nullptr},
    });
}

TEST(EnglishNumberPhraseParser, DayOfMonthAndYear)
{
    // Only the last word may be an ordinal, and the value must lie from 1 to 31.
    expectIntegers(parseDayOfMonth, {
        {"twenty first", 21}, {"thirty first", 31}, {"fifth", 5}, {"fifteen", 15}, {"thirtieth", 30},
        {"thirty second", std::nullopt}, {"zero", std::nullopt}, {"thirty two", std::nullopt},
        {"first twenty", std::nullopt},
    });
    // A year is a cardinal such as 2005 or two halves, 19 and 99 giving 1999. A first half below
    // ten is refused, and "oh" must be followed by a single digit.
    expectIntegers(parseYear, {
        {"two thousand five", 2005}, {"nineteen oh five", 1905}, {"nineteen ninety nine", 1999},
        {"twenty twenty four", 2024}, {"twenty ten", 2010}, {"ten zero", 1000},
        {"nineteen", std::nullopt}, {"nineteen hundred", std::nullopt}, {"nineteen oh", std::nullopt},
        {"nine ninety", std::nullopt}, {"nineteen oh twelve", std::nullopt},
    });
}

TEST(EnglishNumberPhraseParser, DigitSequenceAndClockTime)
{
    // "oh" counts as a zero here, and leading zeros survive because the digits are joined as text.
    expectTexts(parseDigitSequence, {
        {"four oh four", "404"}, {"zero one", "01"}, {"oh oh seven", "007"},
        {"", nullptr}, {"twelve", nullptr},
    });
    // "Quarter to" steps back an hour, and from one it wraps to twelve, giving 12:45. A lone hour
    // may go up to 23, and minutes below ten need a spoken zero: "nine oh five" is 9:05, but
    // "twenty five" is not 20:05.
    expectTexts(parseClockTime, {
        {"quarter past three", "3:15"},
        {"half past twelve", "12:30"},
        {"quarter to one", "12:45"},
        {"quarter to five", "4:45"},
        {"seven", "7"},
        {"twenty three", "23"},
        {"seven thirty", "7:30"},
        {"nine oh five", "9:05"},
        {"twenty one thirty", "21:30"},
        {"twelve zero zero", "12:00"},
        {"zero thirty", "0:30"},
        {"twenty four", nullptr},
        {"twenty five", nullptr},
        {"half to three", nullptr},
        {"quarter past thirteen", nullptr},
        {"seven sixty", nullptr},
        {"nine oh ten", nullptr},
    });
}

} // namespace
