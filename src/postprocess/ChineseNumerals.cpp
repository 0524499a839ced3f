/*
 * Turns runs of Chinese numeral characters inside a text segment into Arabic digits and copies the
 * rest through unchanged. normalizeChineseNumerals cuts the segment into runs, and
 * convertChineseNumeralRun judges each run by the characters around it before the parsers compute
 * a value. An empty optional from a check or a parser means that the run keeps its spoken form, so
 * a failure deeper down needs no handling of its own. The character tables and word lists are
 * function-local statics, built on first use and only read afterwards.
 */
#include "postprocess/ChineseNumerals.h"

#include "postprocess/ChineseNumeralIdioms.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace talvenor::chineseNumerals {

namespace {

using CharacterValues = QHash<char16_t, qint64>;

const CharacterValues &digitTable()
{
    static const CharacterValues table{
        {u'零', 0}, {u'〇', 0}, {u'一', 1}, {u'壹', 1}, {u'二', 2}, {u'两', 2}, {u'贰', 2},
        {u'三', 3}, {u'叁', 3}, {u'四', 4}, {u'肆', 4}, {u'五', 5}, {u'伍', 5}, {u'六', 6},
        {u'陆', 6}, {u'七', 7}, {u'柒', 7}, {u'八', 8}, {u'捌', 8}, {u'九', 9}, {u'玖', 9},
    };
    return table;
}

const CharacterValues &smallUnitTable()
{
    static const CharacterValues table{
        {u'十', 10}, {u'拾', 10}, {u'百', 100}, {u'佰', 100}, {u'千', 1000}, {u'仟', 1000},
    };
    return table;
}

const CharacterValues &largeUnitTable()
{
    static const CharacterValues table{{u'万', 10'000LL}, {u'亿', 100'000'000LL}};
    return table;
}

constexpr QChar kPoint = u'点';
// Characters looked at on each side of a run. The longest listed word has three ('验证码'); a word
// longer than the window could not match.
constexpr qsizetype kContextWindow = 6;

QStringList words(std::initializer_list<const char16_t *> list)
{
    QStringList result;
    for (const char16_t *word : list)
        result.append(QString::fromUtf16(word));
    return result;
}

struct WordLists {
    QStringList loneNumerals = words({u"一", u"两"});
    // Compared with the whole run: as plain digits, '三三两两' would read as 3322.
    QStringList reduplicatedIdioms = words({u"一一", u"三三两两", u"三三五五", u"五五", u"七七八八", u"九九"});
    QStringList approximateSuffixes = words({u"来", u"多", u"余", u"左右", u"上下"});
    QStringList countingPrefixes =
        words({u"第", u"号码", u"编号", u"序号", u"验证码", u"电话", u"手机", u"数量", u"总共", u"合计"});
    QStringList countingSuffixes = words({
        u"年", u"月", u"日", u"号", u"点", u"时", u"分", u"秒", u"元", u"块", u"角", u"毛", u"个", u"次", u"件",
        u"条", u"台", u"位", u"岁", u"天", u"周", u"公里", u"千米", u"米", u"厘米", u"毫米", u"公斤", u"千克",
        u"克", u"吨", u"升", u"毫升", u"度", u"成", u"折", u"楼", u"层", u"章", u"页", u"项", u"期", u"%", u"％",
    });
    QStringList timeOfDayWords = words({u"凌晨", u"早上", u"上午", u"中午", u"下午", u"傍晚", u"晚上"});
};

const WordLists &wordLists()
{
    static const WordLists lists;
    return lists;
}

bool endsWithAny(QStringView text, const QStringList &list)
{
    return std::any_of(list.cbegin(), list.cend(), [&](const QString &word) { return text.endsWith(word); });
}

bool startsWithAny(QStringView text, const QStringList &list)
{
    return std::any_of(list.cbegin(), list.cend(), [&](const QString &word) { return text.startsWith(word); });
}

std::optional<qint64> lookUp(const CharacterValues &table, QChar character)
{
    const auto it = table.constFind(character.unicode());
    if (it == table.cend())
        return std::nullopt;
    return it.value();
}

// Computes base * factor + addend and returns nothing when either step leaves the qint64 range.
std::optional<qint64> multiplyAdd(qint64 base, qint64 factor, qint64 addend)
{
    qint64 product = 0;
    qint64 sum = 0;
    if (__builtin_mul_overflow(base, factor, &product) || __builtin_add_overflow(product, addend, &sum))
        return std::nullopt;
    return sum;
}

bool isDigitCharacter(QChar character) { return digitTable().contains(character.unicode()); }

// Moves the value up one decimal place per character: '二零二四' goes 2, 20, 202, 2024. A character
// that is no digit, or a value past qint64, fails the whole string.
std::optional<qint64> parseDigitString(QStringView text)
{
    qint64 value = 0;
    for (QChar character : text) {
        const auto digit = digitValue(character);
        if (!digit)
            return std::nullopt;
        const auto next = multiplyAdd(value, 10, *digit);
        if (!next)
            return std::nullopt;
        value = *next;
    }
    return value;
}

// Reads the text from left to right in sections: `section` holds the part below the next 万 or 亿,
// `total` the parts already scaled. '二十五万三千' brings section to 20, then 25 at 万, so total is
// 250000; 三千 makes section 3000 and the result 253000. The text must not be empty, because its
// last character is read at the end.
std::optional<qint64> parseWithUnits(QStringView text)
{
    qint64 total = 0;
    qint64 section = 0;
    // Starts above 千 so that the first small unit of a section passes the order check. Later ones
    // must decrease, which refuses '三十五百'.
    qint64 lastSmallUnit = 10'000;
    std::optional<qint64> lastLargeUnit;
    qint64 pendingDigit = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar character = text[index];
        const QChar previous = index > 0 ? text[index - 1] : QChar();
        const std::optional<qint64> previousDigit = lookUp(digitTable(), previous);
        if (const auto digit = lookUp(digitTable(), character)) {
            // Two digits in a row only as 零 and a non-zero digit: '一千零五'.
            if (previousDigit && (previous != u'零' || *digit == 0))
                return std::nullopt;
            pendingDigit = *digit;
        } else if (const auto unit = lookUp(smallUnitTable(), character)) {
            if (*unit >= lastSmallUnit)
                return std::nullopt;
            // A bare 十 counts as one ten only where it opens a section, as in '十五'. After 百 it
            // needs a digit, and 百 and 千 need one everywhere.
            qint64 multiplier = 1;
            if (previousDigit) {
                if (*previousDigit == 0)
                    return std::nullopt;
                multiplier = *previousDigit;
            } else if (*unit != 10 || section != 0) {
                return std::nullopt;
            }
            const auto next = multiplyAdd(multiplier, *unit, section);
            if (!next)
                return std::nullopt;
            section = *next;
            lastSmallUnit = *unit;
            // The digit is now part of the section; left pending, it would be added again at the
            // end.
            pendingDigit = 0;
        } else if (const auto largeUnit = lookUp(largeUnitTable(), character)) {
            if (lastLargeUnit && *largeUnit >= *lastLargeUnit)
                return std::nullopt;
            if (previous == u'零')
                return std::nullopt;
            // A digit straight before 万 or 亿 counts as ones, like the 五 in '二十五万'.
            section += previousDigit.value_or(0);
            if (section <= 0)
                return std::nullopt;
            const auto next = multiplyAdd(section, *largeUnit, total);
            if (!next)
                return std::nullopt;
            total = *next;
            // A new section begins, so 千 is allowed again: '一亿二千万' closes 1 at 亿 and then 2000 at
            // 万.
            section = 0;
            lastSmallUnit = 10'000;
            lastLargeUnit = largeUnit;
            pendingDigit = 0;
        } else {
            return std::nullopt;
        }
    }
    if (text.back() == u'零')
        return std::nullopt;
    // A last digit without a unit is the ones place: '二十五' ends with section 20 and pendingDigit
    // 5.
    return multiplyAdd(total, 1, section + pendingDigit);
}

// Each character as its digit, leading zeros kept: '零零七' → "007".
QString digitByDigit(QStringView run)
{
    // Each value is taken unchecked, so the caller must first make sure that the run holds digit
    // characters alone.
    QString digits;
    for (QChar character : run)
        digits += QString::number(*digitValue(character));
    return digits;
}

// Splits the run at its first 点, which must be there, and reads it as a clock time or a decimal. A
// second 点, as in '一点二点三', lands in the fraction, where neither reading accepts it.
std::optional<QString> convertWithPoint(QStringView run, QStringView before, QStringView after)
{
    const qsizetype point = run.indexOf(kPoint);
    const QStringView integerPart = run.first(point);
    const QStringView fraction = run.mid(point + 1);
    const auto integer = parseChineseInteger(integerPart);
    if (!integer)
        return std::nullopt;
    // The neighbours decide what 点 means. With 分 after it, '八点三十' becomes '8点30'; without such a
    // neighbour it has no reading, since 十 cannot stand in a decimal fraction.
    const bool isClock = endsWithAny(before, wordLists().timeOfDayWords) || after.startsWith(u'分')
        || after.startsWith(u'秒');
    if (isClock) {
        const auto minute = parseChineseInteger(fraction);
        if (!minute || *minute > 59)
            return std::nullopt;
        return QString::number(*integer) + kPoint + QString::number(*minute);
    }
    if (!std::all_of(fraction.cbegin(), fraction.cend(), isDigitCharacter))
        return std::nullopt;
    // The fraction goes out as characters, not as a number, so that the zero of '三点零五' survives in
    // 3.05.
    return QString::number(*integer) + QLatin1Char('.') + digitByDigit(fraction);
}

} // namespace

std::optional<int> digitValue(QChar character)
{
    const auto value = lookUp(digitTable(), character);
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

bool isUnitCharacter(QChar character)
{
    return smallUnitTable().contains(character.unicode()) || largeUnitTable().contains(character.unicode());
}

bool isNumeralCharacter(QChar character) { return isDigitCharacter(character) || isUnitCharacter(character); }

bool endsWithCountingPrefix(QStringView before) { return endsWithAny(before, wordLists().countingPrefixes); }

bool startsWithCountingSuffix(QStringView after) { return startsWithAny(after, wordLists().countingSuffixes); }

// Scans back to the last unit and judges what follows it. '三百五' has the tail 五 and is reported;
// '一千零五' is not, because its tail contains 零, nor is '二十五', where the digit after 十 can only be
// ones.
bool hasAbbreviatedUnitTail(QStringView text)
{
    qsizetype lastUnit = -1;
    for (qsizetype index = text.size() - 1; index >= 0; --index) {
        if (isUnitCharacter(text[index])) {
            lastUnit = index;
            break;
        }
    }
    if (lastUnit < 0 || lastUnit == text.size() - 1 || text[lastUnit] == u'十' || text[lastUnit] == u'拾')
        return false;
    const QStringView tail = text.mid(lastUnit + 1);
    return std::all_of(tail.cbegin(), tail.cend(),
                       [](QChar c) { return isDigitCharacter(c) && c != u'零' && c != u'〇'; });
}

// Strings without units are read digit by digit. The others must pass the checks on the first
// character and the tail before parseWithUnits, which would take the 五 of '三百五' for ones and
// return 305.
std::optional<qint64> parseChineseInteger(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (std::none_of(text.cbegin(), text.cend(), isUnitCharacter))
        return parseDigitString(text);
    static const QString kUnitsThatCannotLead = QStringLiteral("百佰千仟万亿");
    if (kUnitsThatCannotLead.contains(text.front()) || hasAbbreviatedUnitTail(text))
        return std::nullopt;
    return parseWithUnits(text);
}

// The refusals come first, so a run that would parse well still stays spoken when it is an idiom
// or an approximation. After them, a run with 点, a run with units and a plain digit string each
// get their own reading. `runStart` and `runEnd` must delimit `run` in `segment`, because the
// context is cut out by them.
std::optional<QString> convertChineseNumeralRun(QStringView run, QStringView segment, qsizetype runStart,
                                                qsizetype runEnd)
{
    const WordLists &lists = wordLists();
    // '一两' at the front means "one or two"; as digits, the run in '一两个' would read as 12.
    if (lists.loneNumerals.contains(run) || run.startsWith(u"一两") || lists.reduplicatedIdioms.contains(run))
        return std::nullopt;
    const qsizetype windowStart = std::max<qsizetype>(0, runStart - kContextWindow);
    const QStringView before = segment.mid(windowStart, runStart - windowStart);
    const QStringView after = segment.mid(runEnd, kContextWindow);
    if (startsWithAny(after, lists.approximateSuffixes))
        return std::nullopt;
    if (chineseNumeralIdioms::isNonNumericUse(segment, runStart, runEnd))
        return std::nullopt;

    if (run.contains(kPoint))
        return convertWithPoint(run, before, after);
    // A unit already marks the run as a quantity, so '三十' needs no counting word beside it.
    if (std::any_of(run.cbegin(), run.cend(), isUnitCharacter)) {
        const auto value = parseChineseInteger(run);
        return value ? std::optional<QString>(QString::number(*value)) : std::nullopt;
    }
    // One or two bare digits may be part of a word. They convert only beside a counting word, as
    // in '五个', or when the segment holds nothing else but white space.
    const bool isWhole = segment.trimmed() == run;
    const bool hasContext = endsWithCountingPrefix(before) || startsWithCountingSuffix(after);
    if (run.size() < 3 && !hasContext && !isWhole)
        return std::nullopt;
    // Only the success of the parse counts here: a value beyond qint64 is refused, while the
    // output is written digit by digit to keep leading zeros.
    if (!parseChineseInteger(run))
        return std::nullopt;
    return digitByDigit(run);
}

QString normalizeChineseNumerals(QStringView segment)
{
    if (std::none_of(segment.cbegin(), segment.cend(), isNumeralCharacter))
        return segment.toString();
    QString result;
    result.reserve(segment.size());
    qsizetype index = 0;
    while (index < segment.size()) {
        if (!isNumeralCharacter(segment[index])) {
            result += segment[index++];
            continue;
        }
        const qsizetype runStart = index;
        // 点 joins the run only when a digit follows it. In '三点' it stays outside and serves as the
        // counting word after 三, and '八点十分' splits into the runs 八 and 十.
        while (index < segment.size()) {
            if (isNumeralCharacter(segment[index])) {
                ++index;
            } else if (segment[index] == kPoint && index + 1 < segment.size() && isDigitCharacter(segment[index + 1])) {
                index += 2;
            } else {
                break;
            }
        }
        const QStringView run = segment.mid(runStart, index - runStart);
        if (const auto converted = convertChineseNumeralRun(run, segment, runStart, index))
            result += *converted;
        else
            result += run;
    }
    return result;
}

} // namespace talvenor::chineseNumerals
