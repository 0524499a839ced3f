/*
 * Checks how glossary terms are filed under index letters and in what order they are shown and
 * exported. The first half feeds terms to GlossaryLetterGroup, which derives a letter and a sort
 * key for a term and then gathers positions in the input list under those letters. The second half
 * works on whole glossary items through glossaryDisplayOrder, where the chosen sort mode decides
 * between the letter order and creation time. Expected lists are compared with their order, so a
 * change in tie-breaking shows up as a failure.
 */
#include "prompts/GlossaryDisplayOrder.h"
#include "prompts/GlossaryLetterGroup.h"

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

struct IndexCase {
    const char *name;
    QString term;
    // A single letter from A to Z, or "#" when the first character does not fold to one.
    QString letter;
    // Accents and case are folded and Han characters become pinyin syllables separated by spaces.
    // Terms under "#" are lowercased but keep their script, so "3D打印" gives "3d打印".
    QString key;
};

class IndexKeyTable : public ::testing::TestWithParam<IndexCase> {};

TEST_P(IndexKeyTable, FilesTheTermUnderItsLetter)
{
    const IndexCase &c = GetParam();
    EXPECT_EQ(GlossaryLetterGroup::indexKey(c.term), (GlossaryIndexKey{c.letter, c.key}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, IndexKeyTable,
    ::testing::Values(
        IndexCase{"plain_latin", QStringLiteral("Talvenor"), QStringLiteral("T"), QStringLiteral("talvenor")},
        IndexCase{"e_acute", QStringLiteral("Éclair"), QStringLiteral("E"), QStringLiteral("eclair")},
        IndexCase{"decomposed_o_umlaut", QStringLiteral("O\u0308lfarbe"), QStringLiteral("O"), QStringLiteral("olfarbe")},
        IndexCase{"han_by_pinyin", QStringLiteral("蓝云千帆"), QStringLiteral("L"), QStringLiteral("lan yun qian fan")},
        IndexCase{"han_zh", QStringLiteral("中文"), QStringLiteral("Z"), QStringLiteral("zhong wen")},
        IndexCase{"digit", QStringLiteral("3D打印"), QStringLiteral("#"), QStringLiteral("3d打印")},
        IndexCase{"greek_not_transliterated", QStringLiteral("Ωmega"), QStringLiteral("#"), QStringLiteral("ωmega")},
        IndexCase{"cyrillic", QStringLiteral("Москва"), QStringLiteral("#"), QStringLiteral("москва")},
        IndexCase{"kana", QStringLiteral("カタカナ"), QStringLiteral("#"), QStringLiteral("カタカナ")},
        IndexCase{"hangul", QStringLiteral("한국"), QStringLiteral("#"), QStringLiteral("한국")},
        IndexCase{"symbol", QStringLiteral("@Home"), QStringLiteral("#"), QStringLiteral("@home")},
        // Latin script, but its folded first letter lies outside a to z.
        IndexCase{"latin_sharp_s", QStringLiteral("ßeta"), QStringLiteral("#"), QStringLiteral("ßeta")}),
    [](const auto &info) { return std::string(info.param.name); });

// The numbers in a group are positions in the input list. "Apple" and "apple" share the key
// "apple" and stay as 1, 2, and "apricot" at 8 follows because r sorts after p.
TEST(GlossaryLetterGroup, GroupsRunFromAToZWithOthersLast)
{
    const QStringList terms{QStringLiteral("banana"), QStringLiteral("Apple"), QStringLiteral("apple"),
                            QStringLiteral("Ωmega"),  QStringLiteral("42"),    QStringLiteral("Éclair"),
                            QStringLiteral("中文"),    QStringLiteral("蓝云"),  QStringLiteral("apricot")};
    const QList<GlossaryLetterGroup> expected{
        {QStringLiteral("A"), {1, 2, 8}}, // equal keys keep their stored order
        {QStringLiteral("B"), {0}},
        {QStringLiteral("E"), {5}},
        {QStringLiteral("L"), {7}},
        {QStringLiteral("Z"), {6}},
        {QStringLiteral("#"), {4, 3}}, // code point order: a digit before a Greek letter
    };
    EXPECT_EQ(GlossaryLetterGroup::groups(terms), expected);

    // Letters without terms get no group, so an empty glossary yields an empty list.
    EXPECT_TRUE(GlossaryLetterGroup::groups({}).isEmpty());
    EXPECT_EQ(GlossaryLetterGroup::groups({QStringLiteral("7"), QStringLiteral("Ωmega")}),
              (QList<GlossaryLetterGroup>{{QStringLiteral("#"), {0, 1}}}));
}

// Each call draws a new random id, so two items built from the same term are not interchangeable;
// compare against the item already in the list.
GlossaryItem item(const char *term, double createdAt)
{
    return {QUuid::createUuid(), QString::fromUtf8(term), ReferenceDate{createdAt}};
}

QStringList termsOf(const QList<GlossaryItem> &items)
{
    QStringList terms;
    for (const GlossaryItem &entry : items)
        terms.append(entry.term);
    return terms;
}

TEST(GlossaryDisplayOrder, NewestFirstKeepsStoredOrderForEqualTimes)
{
    // The times are 10, 30, 20, 30. The two items at 30 tie, and "second" stays ahead of "fourth"
    // because it is stored first.
    const QList<GlossaryItem> items{item("first", 10), item("second", 30), item("third", 20), item("fourth", 30)};
    EXPECT_EQ(termsOf(glossaryDisplayOrder::sortedItems(items, GlossarySortMode::timeDesc)),
              (QStringList{QStringLiteral("second"), QStringLiteral("fourth"), QStringLiteral("third"), QStringLiteral("first")}));
}

TEST(GlossaryDisplayOrder, ModeDecidesTheExportedOrder)
{
    const QList<GlossaryItem> items{item("Blinkr", 1), item("42", 2), item("apple", 3)};
    // "42" comes last although digits precede letters in code point order, because "#" is placed
    // after Z. The terms are joined by line feeds with none after the last.
    EXPECT_EQ(glossaryDisplayOrder::exportText(items, GlossarySortMode::alphabetical), QStringLiteral("apple\nBlinkr\n42"));
    EXPECT_EQ(glossaryDisplayOrder::exportText(items, GlossarySortMode::timeDesc), QStringLiteral("apple\n42\nBlinkr"));
    EXPECT_EQ(glossaryDisplayOrder::exportText({}, GlossarySortMode::alphabetical), QString());

    // The sections are A, B and "#". The size is asserted first because the checks below index
    // into the list.
    const QList<GlossarySection> sections = glossaryDisplayOrder::sections(items);
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections[0].id, QStringLiteral("A"));
    EXPECT_EQ(sections[0].items, QList<GlossaryItem>{items[2]});
    EXPECT_EQ(sections[2].id, QStringLiteral("#"));
}

} // namespace
