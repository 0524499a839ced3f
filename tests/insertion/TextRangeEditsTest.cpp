// The pure text arithmetic writes are built from: replacing a UTF-16 range, moving another
// target's range after an edit, cutting text into keyboard chunks, matching a selection.

#include "insertion/TextRangeEdits.h"
#include "insertion/TextWriteState.h"

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

const QString kEmoji = QString::fromUtf8("😀"); // one scalar, two UTF-16 units

TEST(ReplaceUtf16Range, ReplacesTheUnitsOfTheRange)
{
    // The pair is start and length in UTF-16 units: {6, 5} covers units 6 to 10, which is "world".
    // A zero length is a plain insertion, allowed even at the very end of the text, as {3, 0} on
    // "abc" shows.
    EXPECT_EQ(replaceUTF16Range("hello world", {6, 5}, "there"), QString("hello there"));
    EXPECT_EQ(replaceUTF16Range("abc", {3, 0}, "d"), QString("abcd"));
    EXPECT_EQ(replaceUTF16Range("", {0, 0}, "x"), QString("x"));
    EXPECT_EQ(replaceUTF16Range("a" + kEmoji + "b", {1, 2}, "-"), QString("a-b"));
}

TEST(ReplaceUtf16Range, RefusesRangesOutsideTheTextOrInsideASurrogatePair)
{
    const QString text = "a" + kEmoji + "b"; // units: a, high, low, b
    EXPECT_EQ(replaceUTF16Range(text, {-1, 1}, "x"), std::nullopt);
    EXPECT_EQ(replaceUTF16Range(text, {0, -1}, "x"), std::nullopt);
    // The text has 4 units and 3 + 2 = 5, so the range reaches one unit past the end.
    EXPECT_EQ(replaceUTF16Range(text, {3, 2}, "x"), std::nullopt);
    EXPECT_EQ(replaceUTF16Range(text, {1, 1}, "x"), std::nullopt) << "ends between the two halves";
    EXPECT_EQ(replaceUTF16Range(text, {2, 0}, "x"), std::nullopt) << "starts at the low half";
    // The length of two would fit a whole emoji, but it starts at the low half and takes in "b",
    // so both ends have to be checked.
    EXPECT_EQ(replaceUTF16Range(text, {2, 2}, "x"), std::nullopt);
    // The two values add up to 2^63, one more than qint64 can hold. The bounds check must
    // therefore refuse the range without relying on that sum.
    EXPECT_EQ(replaceUTF16Range(text, {qint64(1) << 62, qint64(1) << 62}, "x"), std::nullopt);
}

struct AdjustCase {
    // Becomes the last part of the test's name through the lambda below, so GoogleTest needs it
    // unique and free of spaces and dashes.
    const char *name;
    TextRange range;
    // The units being replaced, counted in the text before the edit, as are those of the range
    // above.
    TextRange edit;
    // Length of the new text. A range behind the edit shifts by this minus the edit's length: edit
    // {0, 2} with 5 units inserted moves start 5 to 5 + 5 - 2 = 8.
    qint64 inserted;
    std::optional<TextRange> expected; // none: conflict
};

class AdjustRangeForEdit : public ::testing::TestWithParam<AdjustCase> {};

TEST_P(AdjustRangeForEdit, MovesOrConflicts)
{
    const AdjustCase &c = GetParam();
    EXPECT_EQ(adjustRangeForEdit(c.range, c.edit, c.inserted), c.expected);
}

// The range {5, 3} ends at 8, and the edges decide: an edit ending at or before 5 moves it, one
// starting at or after 8 leaves it. An edit of exactly the same range is no conflict but gives a
// caret behind the new text, 5 + 7 = 12. In the overflow row the edit lies behind the range, which
// would otherwise stay as it is, so the overflow has to be noticed before that rule applies.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdjustRangeForEdit,
    ::testing::Values(
        AdjustCase{"insertion_before_moves", {5, 3}, {2, 0}, 4, TextRange{9, 3}},
        AdjustCase{"insertion_inside_conflicts", {5, 3}, {6, 0}, 4, std::nullopt},
        AdjustCase{"insertion_at_start_moves", {5, 3}, {5, 0}, 4, TextRange{9, 3}},
        AdjustCase{"insertion_at_end_keeps", {5, 3}, {8, 0}, 4, TextRange{5, 3}},
        AdjustCase{"insertion_after_keeps", {5, 3}, {10, 0}, 4, TextRange{5, 3}},
        AdjustCase{"replacement_covering_conflicts", {5, 3}, {0, 10}, 2, std::nullopt},
        AdjustCase{"replacement_overlapping_conflicts", {5, 5}, {8, 4}, 1, std::nullopt},
        AdjustCase{"replacement_before_moves", {5, 3}, {0, 2}, 5, TextRange{8, 3}},
        AdjustCase{"replacement_after_keeps", {5, 3}, {8, 2}, 5, TextRange{5, 3}},
        AdjustCase{"same_range_gives_caret_after", {5, 3}, {5, 3}, 7, TextRange{12, 0}},
        AdjustCase{"caret_insertion_at_caret", {10, 0}, {10, 0}, 6, TextRange{16, 0}},
        AdjustCase{"negative_conflicts", {-1, 3}, {0, 0}, 1, std::nullopt},
        AdjustCase{"overflow_conflicts", {0, 0}, {std::numeric_limits<qint64>::max(), 0}, 1, std::nullopt}),
    [](const ::testing::TestParamInfo<AdjustCase> &info) { return std::string(info.param.name); });

TEST(KeyboardChunks, CutsAtTheLimitButNeverInsideACharacter)
{
    const QString plain(45, QChar('a'));
    const QStringList plainChunks = splitIntoKeyboardChunks(plain, 20);
    ASSERT_EQ(plainChunks.size(), 3);
    EXPECT_EQ(plainChunks[0].size(), 20);
    EXPECT_EQ(plainChunks[1].size(), 20);
    EXPECT_EQ(plainChunks[2].size(), 5);

    // An emoji at units 19 and 20 moves to the next chunk: 19, 20, 6.
    const QString withEmoji = QString(19, QChar('a')) + kEmoji + QString(24, QChar('b'));
    // 19 + 2 + 24 units, the same total as the plain text, so the different cuts below come from
    // the emoji alone.
    ASSERT_EQ(withEmoji.size(), 45);
    const QStringList chunks = splitIntoKeyboardChunks(withEmoji, 20);
    ASSERT_EQ(chunks.size(), 3);
    EXPECT_EQ(chunks[0].size(), 19);
    EXPECT_EQ(chunks[1].size(), 20);
    EXPECT_TRUE(chunks[1].startsWith(kEmoji));
    EXPECT_EQ(chunks[2].size(), 6);
    // Joining must give back the input exactly: no unit is lost, repeated or reordered at a cut.
    EXPECT_EQ(chunks.join(QString()), withEmoji);
}

TEST(KeyboardChunks, KeepsAtLeastTwoUnitsAndNothingForNoText)
{
    EXPECT_TRUE(splitIntoKeyboardChunks(QString(), 20).isEmpty());
    // A limit below 2 is raised to 2, since a surrogate pair could not fit into a smaller chunk
    // and the split could never get past it.
    const QStringList emojis = splitIntoKeyboardChunks(kEmoji + kEmoji, 0);
    EXPECT_EQ(emojis, QStringList({kEmoji, kEmoji}));
    EXPECT_EQ(splitIntoKeyboardChunks("abcde", 1), QStringList({"ab", "cd", "e"}));
}

TEST(SelectionMatch, NeedsTheSameRangeInsideTheValue)
{
    EXPECT_TRUE(selectionMatchesRange({2, 3}, {{2, 3}, 5}));
    EXPECT_TRUE(selectionMatchesRange({2, 3}, {{2, 3}, std::nullopt})) << "no value length: the range decides";
    // The ranges are equal, but 2 + 3 = 5 is beyond a value of 4 units, so the reported selection
    // cannot be right.
    EXPECT_FALSE(selectionMatchesRange({2, 3}, {{2, 3}, 4})) << "reaches past the value";
    EXPECT_FALSE(selectionMatchesRange({2, 3}, {{2, 2}, 10}));
    // Equality is not enough here either: a negative start matches nothing, not even itself.
    EXPECT_FALSE(selectionMatchesRange({-1, 0}, {{-1, 0}, 10}));
    EXPECT_TRUE(selectionMatchesRange({5, 0}, {{5, 0}, 5})) << "caret at the end";
}

TEST(TextWriteStateNames, RoundTripThroughTheTable)
{
    // The states are listed by hand, so a state added to the enum is covered only once it is added
    // here too.
    for (TextWriteState state : {TextWriteState::idle, TextWriteState::inFlight, TextWriteState::verified,
                                 TextWriteState::provisional, TextWriteState::completeEvents,
                                 TextWriteState::uncertain}) {
        const QString name = textWriteStateName(state);
        EXPECT_FALSE(name.isEmpty());
        EXPECT_EQ(textWriteStateFromName(name), state);
    }
    // The round trip would still pass if a name were respelled on both sides, so one spelling is
    // pinned as a literal.
    EXPECT_EQ(textWriteStateName(TextWriteState::completeEvents), "completeEvents");
    EXPECT_EQ(textWriteStateFromName("bogus"), std::nullopt);
}

} // namespace
