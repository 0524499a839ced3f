#include "postprocess/ChineseNumeralIdioms.h"

#include "postprocess/ChineseNumerals.h"

#include <QString>
#include <QStringList>

#include <algorithm>

namespace talvenor::chineseNumeralIdioms {

namespace {

struct IdiomWord {
    const char16_t *text;
    // The word is a quantity after all when one of these touches it ('十分钟', '八点十分').
    const char16_t *quantityWhenFollowedBy = u"";
    const char16_t *quantityWhenPrecededBy = u"";
};

constexpr IdiomWord kIdiomWords[] = {
    {u"十分", u"钟", u"点时"},
    {u"十足"},     {u"十字"},     {u"十有八九"}, {u"十之八九"}, {u"十万火急"}, {u"十恶不赦"},
    {u"十面埋伏"}, {u"一点一滴"}, {u"一点一点"}, {u"一些"},     {u"一点"},     {u"一起"},
    {u"一样"},     {u"万一"},
};

// Particles that may end a sentence after its last word ('八九不离十了').
constexpr QStringView kSentenceParticles = u"了吧啊呀呢嘛啦";

// Words before two adjacent digits that make them a code read digit by digit.
const QStringList &codePrefixes()
{
    static const QStringList prefixes{QStringLiteral("号码"), QStringLiteral("编号"), QStringLiteral("序号"),
                                      QStringLiteral("验证码"), QStringLiteral("电话"), QStringLiteral("手机")};
    return prefixes;
}

bool containsCharacter(const char16_t *characters, QChar character)
{
    return !character.isNull() && QStringView(characters).contains(character);
}

// Whether one occurrence of the word in the segment holds the whole run.
bool isInsideWord(QStringView segment, qsizetype runStart, qsizetype runEnd, const IdiomWord &idiom)
{
    const QStringView word(idiom.text);
    for (qsizetype wordStart = runEnd - word.size(); wordStart <= runStart; ++wordStart) {
        const qsizetype wordEnd = wordStart + word.size();
        if (wordStart < 0 || wordEnd > segment.size() || segment.mid(wordStart, word.size()) != word)
            continue;
        const QChar previous = wordStart > 0 ? segment[wordStart - 1] : QChar();
        const QChar next = wordEnd < segment.size() ? segment[wordEnd] : QChar();
        if (containsCharacter(idiom.quantityWhenFollowedBy, next)
            || containsCharacter(idiom.quantityWhenPrecededBy, previous))
            continue;
        return true;
    }
    return false;
}

bool isRangeOfTwoDigits(QStringView run, QStringView before)
{
    if (run.size() != 2)
        return false;
    const auto first = chineseNumerals::digitValue(run[0]);
    const auto second = chineseNumerals::digitValue(run[1]);
    if (!first || !second)
        return false;
    const bool isRange = (*first >= 1 && *second == *first + 1) || run == u"三两" || run == u"三五";
    const bool isCode = std::any_of(codePrefixes().cbegin(), codePrefixes().cend(),
                                    [&](const QString &prefix) { return before.endsWith(prefix); });
    return isRange && !isCode;
}

// A character of a word, as opposed to a numeral, punctuation, a space or Latin text.
bool isWordCharacter(QChar character)
{
    return character.script() == QChar::Script_Han && !chineseNumerals::isNumeralCharacter(character);
}

// Whether segment[start, start + 4) reads numeral, word, numeral, word with each numeral standing
// alone: the shape of set phrases such as 三天两头, 四分五裂, 三番五次, 十拿九稳. Two counting
// words in it make a compound quantity instead ('三月五日', '八点十分').
bool isAlternatingNumeralPhrase(QStringView segment, qsizetype start)
{
    if (start < 0 || start + 4 > segment.size())
        return false;
    if (start > 0 && chineseNumerals::isNumeralCharacter(segment[start - 1]))
        return false;
    const bool hasShape = chineseNumerals::isNumeralCharacter(segment[start]) && isWordCharacter(segment[start + 1])
        && chineseNumerals::isNumeralCharacter(segment[start + 2]) && isWordCharacter(segment[start + 3]);
    if (!hasShape)
        return false;
    return !chineseNumerals::startsWithCountingSuffix(segment.mid(start + 1))
        || !chineseNumerals::startsWithCountingSuffix(segment.mid(start + 3));
}

bool isInAlternatingNumeralPhrase(QStringView segment, qsizetype runStart, qsizetype runEnd)
{
    return runEnd - runStart == 1
        && (isAlternatingNumeralPhrase(segment, runStart) || isAlternatingNumeralPhrase(segment, runStart - 2));
}

// A lone 十 after a word at the end of a phrase closes a saying ('八九不离十', '以一当十') far
// more often than it states a count; after a counting word it is one ('排名第十').
bool isLoneTenClosingPhrase(QStringView segment, qsizetype runStart, qsizetype runEnd)
{
    if (segment.mid(runStart, runEnd - runStart) != u"十" || runStart == 0 || !isWordCharacter(segment[runStart - 1]))
        return false;
    const QChar next = runEnd < segment.size() ? segment[runEnd] : QChar();
    const bool endsPhrase = next.isNull() || !next.isLetterOrNumber() || kSentenceParticles.contains(next);
    return endsPhrase && !chineseNumerals::endsWithCountingPrefix(segment.first(runStart));
}

bool isVagueAmount(QStringView run, QStringView before, QStringView after)
{
    if (before.endsWith(u'几') || after.startsWith(u'几'))
        return true;
    return before.endsWith(u'数') && chineseNumerals::isUnitCharacter(run.front());
}

} // namespace

bool isNonNumericUse(QStringView segment, qsizetype runStart, qsizetype runEnd)
{
    const QStringView run = segment.mid(runStart, runEnd - runStart);
    const QStringView before = segment.first(runStart);
    const QStringView after = segment.mid(runEnd);
    const bool inIdiom = std::any_of(std::begin(kIdiomWords), std::end(kIdiomWords), [&](const IdiomWord &idiom) {
        return isInsideWord(segment, runStart, runEnd, idiom);
    });
    return inIdiom || isInAlternatingNumeralPhrase(segment, runStart, runEnd)
        || isLoneTenClosingPhrase(segment, runStart, runEnd) || isRangeOfTwoDigits(run, before)
        || isVagueAmount(run, before, after);
}

} // namespace talvenor::chineseNumeralIdioms
