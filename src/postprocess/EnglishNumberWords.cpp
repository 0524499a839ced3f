/*
 * Holds the tables that give spoken English number words their values, and the lookups over them.
 * The small-number table starts as a copy of the unit table, and the set of number words is
 * gathered from the value tables plus a few words without a value there. A value lookup returns an
 * empty optional for an unknown word, which keeps it apart from "zero". The tables are
 * function-local statics, so one that is built from another calls its accessor and does not depend
 * on which is used first.
 */
#include "postprocess/EnglishNumberWords.h"

#include <QHash>
#include <QSet>

namespace talvenor::englishNumberWords {

namespace {

using ValueTable = QHash<QString, qint64>;

const ValueTable &unitTable()
{
    static const ValueTable table{
        {QStringLiteral("zero"), 0}, {QStringLiteral("one"), 1},   {QStringLiteral("two"), 2},
        {QStringLiteral("three"), 3}, {QStringLiteral("four"), 4}, {QStringLiteral("five"), 5},
        {QStringLiteral("six"), 6},   {QStringLiteral("seven"), 7}, {QStringLiteral("eight"), 8},
        {QStringLiteral("nine"), 9},
    };
    return table;
}

const ValueTable &smallNumberTable()
{
    static const ValueTable table = [] {
        ValueTable small = unitTable();
        small.insert({
            {QStringLiteral("ten"), 10},      {QStringLiteral("eleven"), 11},   {QStringLiteral("twelve"), 12},
            {QStringLiteral("thirteen"), 13}, {QStringLiteral("fourteen"), 14}, {QStringLiteral("fifteen"), 15},
            {QStringLiteral("sixteen"), 16},  {QStringLiteral("seventeen"), 17}, {QStringLiteral("eighteen"), 18},
            {QStringLiteral("nineteen"), 19}, {QStringLiteral("twenty"), 20},   {QStringLiteral("thirty"), 30},
            {QStringLiteral("forty"), 40},    {QStringLiteral("fifty"), 50},    {QStringLiteral("sixty"), 60},
            {QStringLiteral("seventy"), 70},  {QStringLiteral("eighty"), 80},   {QStringLiteral("ninety"), 90},
        });
        return small;
    }();
    return table;
}

// "hundred" is not here because it does not close a group: in 'two hundred thousand',
// parseBelowThousand first reads 200, and only then does "thousand" multiply it.
const ValueTable &scaleTable()
{
    static const ValueTable table{
        {QStringLiteral("thousand"), 1'000LL},
        {QStringLiteral("million"), 1'000'000LL},
        {QStringLiteral("billion"), 1'000'000'000LL},
        {QStringLiteral("trillion"), 1'000'000'000'000LL},
        {QStringLiteral("quadrillion"), 1'000'000'000'000'000LL},
        {QStringLiteral("quintillion"), 1'000'000'000'000'000'000LL},
    };
    return table;
}

// Holds one-word ordinals only. In 'twenty first' the tens word comes from the small numbers and
// just the last word from here.
const ValueTable &ordinalTable()
{
    static const ValueTable table{
        {QStringLiteral("first"), 1},        {QStringLiteral("second"), 2},       {QStringLiteral("third"), 3},
        {QStringLiteral("fourth"), 4},       {QStringLiteral("fifth"), 5},        {QStringLiteral("sixth"), 6},
        {QStringLiteral("seventh"), 7},      {QStringLiteral("eighth"), 8},       {QStringLiteral("ninth"), 9},
        {QStringLiteral("tenth"), 10},       {QStringLiteral("eleventh"), 11},    {QStringLiteral("twelfth"), 12},
        {QStringLiteral("thirteenth"), 13},  {QStringLiteral("fourteenth"), 14},  {QStringLiteral("fifteenth"), 15},
        {QStringLiteral("sixteenth"), 16},   {QStringLiteral("seventeenth"), 17}, {QStringLiteral("eighteenth"), 18},
        {QStringLiteral("nineteenth"), 19},  {QStringLiteral("twentieth"), 20},   {QStringLiteral("thirtieth"), 30},
    };
    return table;
}

const QSet<QString> &numberWordSet()
{
    static const QSet<QString> words = [] {
        QSet<QString> all;
        // The small-number table already contains the units, so the unit table need not be listed.
        for (const ValueTable *table : {&smallNumberTable(), &scaleTable(), &ordinalTable()}) {
            for (auto it = table->cbegin(); it != table->cend(); ++it)
                all.insert(it.key());
        }
        // These have no entry in the value tables, but a run must take them in for the parsers to
        // see them: without "half", the run in 'half past twelve' would start at "twelve".
        for (const char *word : {"hundred", "point", "half", "quarter", "minus", "negative", "oh"})
            all.insert(QString::fromLatin1(word));
        return all;
    }();
    return words;
}

std::optional<qint64> lookUp(const ValueTable &table, const QString &word)
{
    const auto it = table.constFind(word);
    if (it == table.cend())
        return std::nullopt;
    return it.value();
}

} // namespace

std::optional<qint64> unitValue(const QString &word) { return lookUp(unitTable(), word); }
std::optional<qint64> smallNumberValue(const QString &word) { return lookUp(smallNumberTable(), word); }
std::optional<qint64> scaleValue(const QString &word) { return lookUp(scaleTable(), word); }
std::optional<qint64> ordinalValue(const QString &word) { return lookUp(ordinalTable(), word); }

// Looks the value up in an inverted copy of the small-number table. No two words there share a
// value, so the inversion loses none. A value without a word of its own, such as 21, gives an
// empty string.
QString smallNumberWord(qint64 value)
{
    static const QHash<qint64, QString> words = [] {
        QHash<qint64, QString> byValue;
        for (auto it = smallNumberTable().cbegin(); it != smallNumberTable().cend(); ++it)
            byValue.insert(it.value(), it.key());
        return byValue;
    }();
    return words.value(value);
}

// "ten" and the teens are left out because no unit can follow them: 'twenty one' is a number, 'ten
// one' is not.
bool isTensWord(const QString &word)
{
    const auto value = smallNumberValue(word);
    return value && *value > 19;
}

bool isOrdinalWord(const QString &word) { return ordinalTable().contains(word); }

bool isNumberWord(const QString &word) { return numberWordSet().contains(word); }

} // namespace talvenor::englishNumberWords
