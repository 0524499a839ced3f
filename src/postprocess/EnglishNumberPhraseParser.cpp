/*
 * Turns lists of English number words into values or finished text, with one reader per kind of
 * number. The integer readers build on each other: parseCardinal cuts the list at scale words and
 * hands the pieces to parseBelowThousand, which passes the words after "hundred" to
 * parseBelowHundred. The decimal, day, year and clock readers split or adapt their list and call
 * these for the parts. A word that a reader cannot place makes it return nothing.
 */
#include "postprocess/EnglishNumberPhraseParser.h"

#include "postprocess/EnglishNumberWords.h"

#include <limits>

namespace talvenor::englishNumberPhrase {

namespace words = englishNumberWords;

namespace {

const QString kHundred = QStringLiteral("hundred");
const QString kAnd = QStringLiteral("and");
const QString kPoint = QStringLiteral("point");
const QString kOh = QStringLiteral("oh");

std::optional<qint64> multiplied(qint64 a, qint64 b)
{
    qint64 product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return std::nullopt;
    return product;
}

std::optional<qint64> added(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return std::nullopt;
    return sum;
}

// Refuses zero as well as unknown words, which is why 'zero hundred' has no reading.
std::optional<qint64> positiveUnit(const QString &word)
{
    const auto value = words::unitValue(word);
    if (!value || *value == 0)
        return std::nullopt;
    return value;
}

} // namespace

// One word may be any small number, zero included; two words must be a tens word and a unit from
// one to nine. An empty list fits neither case and fails.
std::optional<qint64> parseBelowHundred(const QStringList &list)
{
    if (list.size() == 1)
        return words::smallNumberValue(list.first());
    if (list.size() == 2 && words::isTensWord(list[0])) {
        if (const auto unit = positiveUnit(list[1]))
            return *words::smallNumberValue(list[0]) + *unit;
    }
    return std::nullopt;
}

std::optional<qint64> parseBelowThousand(const QStringList &list)
{
    const qsizetype hundredAt = list.indexOf(kHundred);
    if (hundredAt < 0)
        return parseBelowHundred(list);
    // "hundred" must be the second word, so 'hundred five' fails.
    if (hundredAt != 1)
        return std::nullopt;
    const auto first = positiveUnit(list[0]);
    if (!first)
        return std::nullopt;
    QStringList rest = list.mid(2);
    if (!rest.isEmpty() && rest.first() == kAnd)
        rest.removeFirst();
    // Nothing is left after 'two hundred', nor after 'two hundred and' once its "and" is dropped.
    // The last word of the list tells the two apart.
    if (rest.isEmpty()) {
        if (list.last() != kHundred)
            return std::nullopt;
        return *first * 100;
    }
    const auto below = parseBelowHundred(rest);
    if (!below)
        return std::nullopt;
    return *first * 100 + *below;
}

// Collects words in `current` until a scale word closes the group. For 'two million three thousand
// five' the total goes to 2000000, then 2003000, and the group after the last scale word brings it
// to 2003005.
std::optional<qint64> parseCardinal(const QStringList &list)
{
    qint64 total = 0;
    // No scale word has been seen yet, so the first one passes the check for decreasing order.
    qint64 lastScale = std::numeric_limits<qint64>::max();
    QStringList current;
    for (const QString &word : list) {
        const auto scale = words::scaleValue(word);
        if (!scale) {
            current.append(word);
            continue;
        }
        if (*scale >= lastScale)
            return std::nullopt;
        const auto multiple = parseBelowThousand(current);
        if (!multiple || *multiple <= 0)
            return std::nullopt;
        // 'nine quintillion' still fits into 64 bits; 'ten quintillion' does not and fails here.
        const auto product = multiplied(*multiple, *scale);
        const auto sum = product ? added(total, *product) : std::nullopt;
        if (!sum)
            return std::nullopt;
        total = *sum;
        lastScale = *scale;
        current.clear();
    }
    // An "and" may link the last group to the scaled part, but it may not open the number: 'and
    // five' fails.
    if (!current.isEmpty() && current.first() == kAnd && total > 0)
        current.removeFirst();
    if (current.isEmpty()) {
        // An empty list also gets here, with a total of 0.
        if (total < 1)
            return std::nullopt;
        return total;
    }
    const auto rest = parseBelowThousand(current);
    if (!rest || *rest >= lastScale)
        return std::nullopt;
    return added(total, *rest);
}

std::optional<QString> parseSignedDecimal(const QStringList &list)
{
    // The sign is kept as text because the integer part can be zero: 'minus zero point five' gives
    // -0.5, and the integer 0 could not carry the minus.
    QStringList unsignedWords = list;
    QString sign;
    if (!unsignedWords.isEmpty()
        && (unsignedWords.first() == QLatin1String("minus") || unsignedWords.first() == QLatin1String("negative"))) {
        unsignedWords.removeFirst();
        sign = QStringLiteral("-");
    }
    const qsizetype pointAt = unsignedWords.indexOf(kPoint);
    if (pointAt < 0) {
        const auto value = parseCardinal(unsignedWords);
        if (!value)
            return std::nullopt;
        return sign + QString::number(*value);
    }
    // Words are required on both sides of "point": 'point five' fails because parseCardinal
    // refuses an empty list.
    const auto integer = parseCardinal(unsignedWords.first(pointAt));
    const QStringList fraction = unsignedWords.mid(pointAt + 1);
    if (!integer || fraction.isEmpty())
        return std::nullopt;
    // Digits are joined as text, which keeps closing zeros: 'two point five zero' gives 2.50. A
    // second "point" or a word such as "fifteen" is no unit word and fails.
    QString digits;
    for (const QString &word : fraction) {
        const auto unit = words::unitValue(word);
        if (!unit)
            return std::nullopt;
        digits += QString::number(*unit);
    }
    return sign + QString::number(*integer) + QLatin1Char('.') + digits;
}

// Swaps an ordinal in last place for its cardinal word, so that parseCardinal can read the list:
// 'twenty first' becomes 'twenty one'. Each value in the ordinal table has such a word.
std::optional<qint64> parseDayOfMonth(const QStringList &list)
{
    QStringList cardinalWords = list;
    if (!cardinalWords.isEmpty()) {
        if (const auto ordinal = words::ordinalValue(cardinalWords.last()))
            cardinalWords.last() = words::smallNumberWord(*ordinal);
    }
    const auto day = parseCardinal(cardinalWords);
    if (!day || *day < 1 || *day > 31)
        return std::nullopt;
    return day;
}

// A cardinal of four digits wins. Otherwise the first word gives the hundreds and the others the
// years within them: 'nineteen eighty four' is 19 * 100 + 84.
std::optional<qint64> parseYear(const QStringList &list)
{
    if (const auto cardinal = parseCardinal(list); cardinal && *cardinal >= 1000 && *cardinal <= 9999)
        return cardinal;
    if (list.size() < 2)
        return std::nullopt;
    const auto high = words::smallNumberValue(list.first());
    if (!high || *high < 10)
        return std::nullopt;
    const QStringList rest = list.mid(1);
    if (rest.size() == 2 && rest.first() == kOh) {
        const auto unit = words::unitValue(rest[1]);
        if (!unit)
            return std::nullopt;
        return *high * 100 + *unit;
    }
    const auto low = parseBelowHundred(rest);
    if (!low)
        return std::nullopt;
    return *high * 100 + *low;
}

// Returns text, since a number would lose zeros in front. Teens and tens are not single digits and
// fail.
std::optional<QString> parseDigitSequence(const QStringList &list)
{
    if (list.isEmpty())
        return std::nullopt;
    QString digits;
    for (const QString &word : list) {
        if (word == kOh) {
            digits += QLatin1Char('0');
            continue;
        }
        const auto unit = words::unitValue(word);
        if (!unit)
            return std::nullopt;
        digits += QString::number(*unit);
    }
    return digits;
}

namespace {

// 'quarter past three', 'half past twelve', 'quarter to one'; "half to" is not English.
std::optional<QString> parseQuarterOrHalf(const QStringList &list)
{
    if (list.size() < 3)
        return std::nullopt;
    const bool isHalf = list[0] == QLatin1String("half");
    const bool isQuarter = list[0] == QLatin1String("quarter");
    const bool isPast = list[1] == QLatin1String("past");
    const bool isTo = list[1] == QLatin1String("to");
    if (!(isHalf || isQuarter) || !(isPast || isTo) || (isHalf && isTo))
        return std::nullopt;
    auto hour = parseCardinal(list.mid(2));
    if (!hour || *hour < 1 || *hour > 12)
        return std::nullopt;
    qint64 minutes = isHalf ? 30 : 15;
    // Before the full hour, the hour shown is the previous one: 'quarter to five' is 4 with 60 -
    // 15 minutes, and one wraps round to 12.
    if (isTo) {
        hour = *hour == 1 ? 12 : *hour - 1;
        minutes = 60 - minutes;
    }
    return QStringLiteral("%1:%2").arg(*hour).arg(minutes);
}

// A spoken zero in front, as in 'oh five' or 'zero five', is handled apart because parseCardinal
// cannot read it.
std::optional<qint64> minuteOfClock(const QStringList &list)
{
    if (list.size() == 2 && (list[0] == kOh || list[0] == QLatin1String("zero")))
        return words::unitValue(list[1]);
    const auto minute = parseCardinal(list);
    if (!minute || *minute > 59)
        return std::nullopt;
    return minute;
}

} // namespace

// Tries the quarter and half forms, then the whole list as an hour, then each split into hour and
// minute from the left. 'twenty one fifteen' fails as 20 with 'one fifteen' and succeeds as 21
// with 'fifteen', which gives 21:15.
std::optional<QString> parseClockTime(const QStringList &list)
{
    if (auto quarterOrHalf = parseQuarterOrHalf(list))
        return quarterOrHalf;
    if (const auto hour = parseCardinal(list)) {
        // A list that reads as one number is not split afterwards, so 'twenty five' fails instead
        // of becoming 20:05.
        if (*hour >= 24)
            return std::nullopt;
        return QString::number(*hour);
    }
    for (qsizetype split = 1; split < list.size(); ++split) {
        const auto hour = parseCardinal(list.first(split));
        if (!hour || *hour > 23)
            continue;
        const auto minute = minuteOfClock(list.mid(split));
        if (!minute)
            continue;
        return QStringLiteral("%1:%2").arg(*hour).arg(*minute, 2, 10, QLatin1Char('0'));
    }
    return std::nullopt;
}

} // namespace talvenor::englishNumberPhrase
