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
    {u"十足"},     {u"十全十美"}, {u"十字"},     {u"十有八九"}, {u"十之八九"}, {u"十拿九稳"},
    {u"十万火急"}, {u"十恶不赦"}, {u"十面埋伏"}, {u"一点一滴"}, {u"一点一点"}, {u"一些"},
    {u"一点"},     {u"一起"},     {u"一样"},     {u"万一"},
};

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
    return inIdiom || isRangeOfTwoDigits(run, before) || isVagueAmount(run, before, after);
}

} // namespace talvenor::chineseNumeralIdioms
