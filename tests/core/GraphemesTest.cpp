/*
 * Checks that counting and cutting text work on grapheme clusters, the units a reader sees, and
 * not on UTF-16 code units. A table of texts feeds one parameterised test that compares the count
 * with the cuts at one character, at the full count and beyond it. A separate test covers a cut in
 * the middle of a text and a cut at zero.
 */
#include "core/Graphemes.h"

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

struct GraphemeCase {
    const char *name;
    QString text;
    qsizetype count;
    QString first; // its first character
};

class Graphemes : public ::testing::TestWithParam<GraphemeCase> {};

TEST_P(Graphemes, CountsAndCutsWhatAReaderSeesAsOneCharacter)
{
    const GraphemeCase &example = GetParam();
    EXPECT_EQ(graphemes::count(example.text), example.count);
    EXPECT_EQ(graphemes::prefix(example.text, 1), example.first);
    EXPECT_EQ(graphemes::prefix(example.text, example.count), example.text);
    // Asking for more characters than there are gives the whole text, also for the empty text.
    EXPECT_EQ(graphemes::prefix(example.text, example.count + 5), example.text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Graphemes,
    ::testing::Values(GraphemeCase{"Empty", QString(), 0, QString()},
                      GraphemeCase{"Ascii", QStringLiteral("abc"), 3, QStringLiteral("a")},
                      GraphemeCase{"CombiningMarks", QStringLiteral("a\u0308\u0301b"), 2, QStringLiteral("a\u0308\u0301")},
                      GraphemeCase{"SkinToneAfterEmoji", QStringLiteral("👍🏽a"), 2, QStringLiteral("👍🏽")},
                      GraphemeCase{"JoinedFamily", QStringLiteral("👨\u200D👩\u200D👧!"), 2, QStringLiteral("👨\u200D👩\u200D👧")},
                      GraphemeCase{"TwoFlags", QStringLiteral("🇩🇪🇫🇷"), 2, QStringLiteral("🇩🇪")},
                      GraphemeCase{"CarriageReturnLineFeed", QStringLiteral("\r\nx"), 2, QStringLiteral("\r\n")},
                      GraphemeCase{"HangulJamo", QStringLiteral("\u1100\u1161\u11A8"), 1, QStringLiteral("\u1100\u1161\u11A8")}),
    [](const ::testing::TestParamInfo<GraphemeCase> &info) { return std::string(info.param.name); });

TEST(GraphemePrefix, StopsAtACharacterBoundary)
{
    // Two characters here are six UTF-16 units: e with its accent takes two, the thumb with its
    // skin tone four.
    EXPECT_EQ(graphemes::prefix(QStringLiteral("e\u0301👍🏽a"), 2), QStringLiteral("e\u0301👍🏽"));
    EXPECT_EQ(graphemes::prefix(QStringLiteral("abc"), 0), QString());
}

} // namespace
