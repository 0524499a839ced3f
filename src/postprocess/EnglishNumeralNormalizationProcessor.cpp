/*
 * Rewrites spoken English numbers as digits where the words of the run or its neighbours show what
 * kind of number is meant. tokenize cuts the text into lower-case words with their positions;
 * RunWalk goes through them once, gathers number words into runs and picks a reader from
 * englishNumberPhrase, mostly by the word before or after the run. The results are replacements
 * with positions in the input text, which normalize applies from the last to the first. A run
 * without a fitting context, or one that overlaps a protected range, stays as written.
 */
#include "postprocess/EnglishNumeralNormalizationProcessor.h"

#include "postprocess/EnglishNumberPhraseParser.h"
#include "postprocess/EnglishNumberWords.h"

#include <QRegularExpression>
#include <QSet>

#include <unicode/uchar.h>

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace talvenor {

namespace phrase = englishNumberPhrase;
using englishNumberWords::isNumberWord;

namespace {

using WordSet = QSet<QString>;

// The words are decoded as UTF-8 because one spelling of "o’clock" has a typographic apostrophe,
// which is not a Latin-1 character.
WordSet wordSet(std::initializer_list<const char *> words)
{
    WordSet set;
    for (const char *word : words)
        set.insert(QString::fromUtf8(word));
    return set;
}

// The context words the rules look for; all lower case.
struct Vocabulary {
    // Not number words themselves: they cannot start a run, only continue one, as in 'one hundred
    // and five' or 'quarter to one'.
    WordSet joiners = wordSet({"and", "or", "past", "to"});
    WordSet dollarWords = wordSet({"dollar", "dollars"});
    WordSet centWords = wordSet({"cent", "cents"});
    WordSet measureWords = wordSet({
        "dollar", "dollars", "cent", "cents", "euro", "euros", "pound", "pounds", "pence",
        "meter", "meters", "metre", "metres", "kilometer", "kilometers", "kilometre", "kilometres",
        "centimeter", "centimeters", "centimetre", "centimetres", "millimeter", "millimeters",
        "mile", "miles", "foot", "feet", "inch", "inches", "yard", "yards", "gram", "grams",
        "kilogram", "kilograms", "ounce", "ounces", "liter", "liters", "litre", "litres",
        "milliliter", "milliliters", "degree", "degrees", "percent", "percentage", "second",
        "seconds", "minute", "minutes", "hour", "hours", "byte", "bytes", "kilobyte", "kilobytes",
        "megabyte", "megabytes", "gigabyte", "gigabytes", "pixel", "pixels", "volt", "volts",
        "watt", "watts", "hertz",
    });
    WordSet months = wordSet({"january", "february", "march", "april", "may", "june", "july", "august",
                              "september", "october", "november", "december"});
    // Months that are also everyday words ('I may', 'they march').
    WordSet ambiguousMonths = wordSet({"may", "march"});
    // In front of a lower-case "may" or "march", these point to the month: 'in may five'.
    WordSet dateLeadWords = wordSet({"on", "in", "from", "until", "by", "before", "after"});
    WordSet thirtyDayMonths = wordSet({"april", "june", "september", "november"});
    WordSet referenceWords = wordSet({"chapter", "page", "section", "step", "room", "version"});
    WordSet codeWords = wordSet({"code", "pin", "otp", "phone", "telephone", "number"});
    // Words that may follow 'at five' and still leave it a time.
    WordSet clockLeadWords = wordSet({"am", "pm", "o'clock", "o’clock", "sharp", "today", "tomorrow", "tonight",
                                      "on", "in", "when", "and", "or", "please"});
    // Words that make the run before them a time even without "at".
    WordSet clockWords = wordSet({"am", "pm", "o'clock", "o’clock"});
    WordSet meridiemWords = wordSet({"am", "pm"});
};

const Vocabulary &vocabulary()
{
    static const Vocabulary words;
    return words;
}

// Compiled while the static is initialised, so that threads sharing it only ever read it.
const QRegularExpression &tokenPattern()
{
    static const QRegularExpression pattern = [] {
        // The dotted form of am and pm comes first in the alternation; behind the general word
        // pattern, 'a.m.' would split into 'a' and 'm'. The optional apostrophe part keeps
        // "o'clock" in one token, and the number part does the same for 3.5 or 1,000.
        QRegularExpression compiled(
            QStringLiteral("[AaPp]\\.[Mm]\\.?|[A-Za-z]+(?:['’][A-Za-z]+)?|[0-9]+(?:[.,][0-9]+)*"));
        compiled.optimize();
        return compiled;
    }();
    return pattern;
}

// Looks at a single UTF-16 unit beside a run. Half of a surrogate pair cannot be classified by
// itself and counts as not attaching.
bool isAttachingUnit(QChar unit)
{
    if (unit.isSurrogate())
        return false;
    return unit.isLetterOrNumber() || unit.isMark() || unit == u'_' || unit == u'-' || unit == u'/' || unit == u'@';
}

// Any script's digits, numerals and fractions: '7', '五', '½'.
bool representsNumber(char32_t codePoint)
{
    return u_getIntPropertyValue(static_cast<UChar32>(codePoint), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Ranges are half-open, so two that merely touch do not intersect, and an empty one intersects
// nothing.
bool intersects(const TextRange &a, const TextRange &b)
{
    return std::max(a.location, b.location) < std::min(a.end(), b.end());
}

// Covers everything from the start of `from` to the end of `to`, so `from` must come first in the
// text.
TextRange spanning(const TextRange &from, const TextRange &to)
{
    return {from.location, to.end() - from.location};
}

struct Replacement {
    TextRange range;
    QString text;
};

// One left-to-right walk over the tokens of a text, collecting replacements in text order.
class RunWalk
{
public:
    // Keeps references to the text and the protected ranges, so both must outlive the walk.
    RunWalk(const QString &text, const QList<TextRange> &protectedRanges)
        : m_text(text)
        , m_tokens(EnglishNumeralNormalizationProcessor::tokenize(text))
        , m_protected(protectedRanges)
    {
    }

    // handleRun returns an index beyond the run it was given, so the loop moves on. Results pile
    // up in m_replacements, and a second call would append them again: an object serves for one
    // call.
    QList<Replacement> replacements()
    {
        qsizetype index = 0;
        while (index < m_tokens.size()) {
            if (isNumberWord(word(index)))
                index = handleRun(index);
            else
                ++index;
        }
        return m_replacements;
    }

private:
    const QString &word(qsizetype index) const { return m_tokens[index].word; }
    QStringView writtenText(qsizetype index) const
    {
        const TextRange &range = m_tokens[index].range;
        return QStringView(m_text).mid(range.location, range.length);
    }

    // The text between token index-1 and token index.
    QStringView gapBefore(qsizetype index) const
    {
        const qint64 from = m_tokens[index - 1].range.end();
        return QStringView(m_text).mid(from, m_tokens[index].range.location - from);
    }

    // An index off either end counts as not joined, so the lookups before the first and after the
    // last token need no check of their own. An empty gap is refused too, because isJoiningGap
    // accepts it: in 'five5' the two tokens are not separate words.
    bool isJoinedToPrevious(qsizetype index) const
    {
        if (index < 1 || index >= m_tokens.size())
            return false;
        const QStringView gap = gapBefore(index);
        return !gap.isEmpty() && EnglishNumeralNormalizationProcessor::isJoiningGap(gap);
    }

    std::optional<QString> previousJoinedWord(qsizetype index) const
    {
        if (!isJoinedToPrevious(index))
            return std::nullopt;
        return word(index - 1);
    }

    std::optional<QString> nextJoinedWord(qsizetype index) const
    {
        if (!isJoinedToPrevious(index + 1))
            return std::nullopt;
        return word(index + 1);
    }

    // Limits which words count across an "is" or a colon. In 'the answer is five five' the context
    // stays "is", which no rule uses.
    bool isCodeReferenceOrYear(const QString &candidate) const
    {
        const Vocabulary &v = vocabulary();
        return v.codeWords.contains(candidate) || v.referenceWords.contains(candidate)
            || candidate == QLatin1String("year");
    }

    // The word that says what the run starting at `first` is: the word joined before it, the word
    // before a joined "is" ('code is five five'), or a code word before a colon ('pin: one two').
    std::optional<QString> contextWordBefore(qsizetype first) const
    {
        const auto previous = previousJoinedWord(first);
        if (previous && *previous != QLatin1String("is"))
            return previous;
        if (previous) {
            if (first >= 2) {
                const auto beforeIs = previousJoinedWord(first - 1);
                if (beforeIs && isCodeReferenceOrYear(*beforeIs))
                    return beforeIs;
            }
            return previous;
        }
        // A colon breaks the join between tokens, so the word before it is fetched by index.
        if (first >= 1 && gapBefore(first).trimmed() == QLatin1String(":") && isCodeReferenceOrYear(word(first - 1)))
            return word(first - 1);
        return std::nullopt;
    }

    // `position` must be at least 1. A surrogate pair is put together, because numerals outside
    // the basic plane take two UTF-16 units.
    char32_t codePointBefore(qint64 position) const
    {
        const QChar low = m_text[position - 1];
        if (low.isLowSurrogate() && position >= 2 && m_text[position - 2].isHighSurrogate())
            return QChar::surrogateToUcs4(m_text[position - 2], low);
        return low.unicode();
    }

    // `position` must lie inside the text.
    char32_t codePointAt(qint64 position) const
    {
        const QChar high = m_text[position];
        if (high.isHighSurrogate() && position + 1 < m_text.size() && m_text[position + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(high, m_text[position + 1]);
        return high.unicode();
    }

    // A run glued to a word, a path or another number ('x-five', '/five', '3 five') is part of
    // something else and stays as written.
    bool isAttachedToOtherText(const TextRange &range) const
    {
        // The direct neighbours are tested first: the hyphen in 'five-star' is enough to leave the
        // run alone.
        if (range.location > 0 && isAttachingUnit(m_text[range.location - 1]))
            return true;
        if (range.end() < m_text.size() && isAttachingUnit(m_text[range.end()]))
            return true;
        // White space is skipped in the search for a number, but any other character stops it: in
        // '2020, five' the comma keeps the run independent.
        qint64 before = range.location;
        while (before > 0 && m_text[before - 1].isSpace())
            --before;
        if (before > 0 && representsNumber(codePointBefore(before)))
            return true;
        qint64 after = range.end();
        while (after < m_text.size() && m_text[after].isSpace())
            ++after;
        return after < m_text.size() && representsNumber(codePointAt(after));
    }

    bool startsUpperCase(qsizetype index) const
    {
        const QStringView written = writtenText(index);
        return !written.isEmpty() && written.front().isUpper();
    }

    // Whether the month token just before the run at `first` names a month rather than a verb.
    bool isMonthReading(qsizetype first) const
    {
        // The caller has found the month as the context of the run, so there is a token before
        // `first`. A month that opens the text has no word before it to judge by and is taken as a
        // month.
        const qsizetype month = first - 1;
        if (month == 0 || !vocabulary().ambiguousMonths.contains(word(month)))
            return true;
        // 'May five' passes by its capital and 'in may five' by the word before it; 'they march
        // five' passes by neither.
        return startsUpperCase(month) || vocabulary().dateLeadWords.contains(word(month - 1));
    }

    static bool isValidDayOfMonth(qint64 day, const QString &month)
    {
        // The year is not known here, so the 29th is let through.
        if (month == QLatin1String("february"))
            return day <= 29;
        if (vocabulary().thirtyDayMonths.contains(month))
            return day <= 30;
        return day <= 31;
    }

    bool isProtected(const TextRange &range) const
    {
        return std::any_of(m_protected.cbegin(), m_protected.cend(),
                           [&](const TextRange &p) { return intersects(p, range); });
    }

    // The end (exclusive) of the run starting at `first`: number words, with joiners between
    // them, separated by white space or hyphens.
    qsizetype runEnd(qsizetype first) const
    {
        const Vocabulary &v = vocabulary();
        qsizetype end = first + 1;
        // Punctuation ends the run: 'five, six' makes two runs, 'twenty-five' one.
        while (end < m_tokens.size() && isJoinedToPrevious(end)) {
            if (isNumberWord(word(end))) {
                ++end;
                continue;
            }
            // A joiner is taken in only when a joined number word or another joiner follows, so
            // the run in 'five and then' ends after "five".
            if (v.joiners.contains(word(end)) && end + 1 < m_tokens.size()
                && (isNumberWord(word(end + 1)) || v.joiners.contains(word(end + 1))) && isJoinedToPrevious(end + 1)) {
                ++end;
                continue;
            }
            break;
        }
        return end;
    }

    // Takes the run through the refusals, then the form with dollars and cents, then the rules by
    // context. Whatever the outcome, the walk goes on behind the whole run, so 'twenty five' is
    // not tried again from "five".
    qsizetype handleRun(qsizetype first)
    {
        const qsizetype end = runEnd(first);
        QStringList words;
        for (qsizetype index = first; index < end; ++index)
            words.append(word(index));
        const TextRange range = spanning(m_tokens[first].range, m_tokens[end - 1].range);
        const std::optional<QString> next = nextJoinedWord(end - 1);
        const std::optional<QString> context = contextWordBefore(first);

        if (isAttachedToOtherText(range))
            return end;
        // After an article the run stays in words, as in 'a hundred dollars'. 'a quarter past
        // three' is let through because it can be a clock time.
        const bool isArticle = context && (*context == QLatin1String("a") || *context == QLatin1String("an"));
        if (isArticle && words.first() != QLatin1String("quarter"))
            return end;
        // Comes before the check for protected ranges because an amount with cents reaches beyond
        // this run; handleCurrencyWithCents checks its own, wider range.
        if (next && vocabulary().dollarWords.contains(*next)) {
            if (const auto afterCurrency = handleCurrencyWithCents(first, end, words))
                return *afterCurrency;
        }
        if (isProtected(range))
            return end;
        const std::optional<QString> value = valueInContext(first, end, words, next, context);
        if (!value)
            return end;
        TextRange replaced = range;
        // The article goes together with the words: 'a quarter past three' becomes '3:15', not 'a
        // 3:15'.
        if (context == QLatin1String("a") && words.first() == QLatin1String("quarter") && first > 0)
            replaced = spanning(m_tokens[first - 1].range, range);
        m_replacements.append({replaced, *value});
        return end;
    }

    // 'twenty dollars and five cents' → '20.05 dollars'. Returns where the walk goes on when the
    // run is followed by "and … cents", nothing when the run is a plain run.
    std::optional<qsizetype> handleCurrencyWithCents(qsizetype first, qsizetype end, const QStringList &dollarWords)
    {
        const qsizetype dollar = end;
        const qsizetype conjunction = end + 1;
        // Until a cent word is found, a mismatch means that there is no cents part, and the
        // dollars are handled as a plain run.
        if (conjunction + 1 >= m_tokens.size() || word(conjunction) != QLatin1String("and"))
            return std::nullopt;
        // "a" is collected although parseCardinal cannot read it. 'five dollars and a cent' is
        // thus recognised as one amount and left whole, instead of having just its dollars
        // converted.
        QStringList centWords;
        qsizetype cent = conjunction + 1;
        while (cent < m_tokens.size() && (isNumberWord(word(cent)) || word(cent) == QLatin1String("a"))
               && isJoinedToPrevious(cent)) {
            centWords.append(word(cent));
            ++cent;
        }
        if (cent >= m_tokens.size() || !vocabulary().centWords.contains(word(cent)) || !isJoinedToPrevious(cent))
            return std::nullopt;

        // From here on the amount is known to have two parts, so a refusal skips both. 'five
        // dollars, and ten cents' stays spoken throughout, because the comma breaks the join
        // before "and".
        const qsizetype afterSpan = cent + 1;
        const TextRange span = spanning(m_tokens[first].range, m_tokens[cent].range);
        if (!isJoinedToPrevious(conjunction))
            return afterSpan;
        const auto dollars = phrase::parseCardinal(dollarWords);
        const auto cents = phrase::parseCardinal(centWords);
        if (!dollars || !cents || *cents < 0 || *cents > 99 || isProtected(span))
            return afterSpan;

        // The word is taken from the text to keep its capitals. A singular becomes a plural unless
        // the amount is exactly 1.00: 'one dollar and five cents' gives '1.05 dollars', and
        // 'DOLLAR' gets a capital S.
        QString unit = writtenText(dollar).toString();
        if (word(dollar) == QLatin1String("dollar") && (*dollars != 1 || *cents != 0))
            unit += unit == unit.toUpper() ? QLatin1Char('S') : QLatin1Char('s');
        // The cents are padded to two places; otherwise five cents would read as .5.
        m_replacements.append(
            {span, QStringLiteral("%1.%2 %3").arg(*dollars).arg(*cents, 2, 10, QLatin1Char('0')).arg(unit)});
        return afterSpan;
    }

    // The digits for the run, or nothing to leave it as spoken. The first rule whose context
    // fits decides; a rule that fits but cannot read the words leaves the run alone, except the
    // two month rules, which let later rules try.
    std::optional<QString> valueInContext(qsizetype first, qsizetype end, const QStringList &words,
                                          const std::optional<QString> &next,
                                          const std::optional<QString> &context) const
    {
        const Vocabulary &v = vocabulary();
        // A measure after the run outranks the word before it. Besides "version", this is the one
        // context that admits a sign and a decimal point: 'two point five miles' gives 2.5.
        if (next && v.measureWords.contains(*next))
            return phrase::parseSignedDecimal(words);
        // An ordinal comes out as a plain number: 'June fifth' becomes 'June 5'. 'June thirty one'
        // names no day of that month and falls through to the later rules.
        if (context && v.months.contains(*context) && isMonthReading(first)) {
            const auto day = phrase::parseDayOfMonth(words);
            if (day && isValidDayOfMonth(*day, *context))
                return QString::number(*day);
        }
        if (next && v.months.contains(*next) && isDayBeforeMonth(end, words)) {
            const auto day = phrase::parseDayOfMonth(words);
            if (day && isValidDayOfMonth(*day, *next))
                return QString::number(*day);
        }
        if (context == QLatin1String("year")) {
            const auto year = phrase::parseYear(words);
            return year ? std::optional<QString>(QString::number(*year)) : std::nullopt;
        }
        if (context && v.codeWords.contains(*context)) {
            // Digit by digit comes first so that zeros survive: 'code oh seven' gives 07. 'code
            // twenty' has no such reading and becomes 20 as a cardinal.
            if (auto digits = phrase::parseDigitSequence(words))
                return digits;
            const auto number = phrase::parseCardinal(words);
            return number ? std::optional<QString>(QString::number(*number)) : std::nullopt;
        }
        if (context && v.referenceWords.contains(*context)) {
            if (*context == QLatin1String("version"))
                return phrase::parseSignedDecimal(words);
            const auto number = phrase::parseCardinal(words);
            return number ? std::optional<QString>(QString::number(*number)) : std::nullopt;
        }
        // After "at" the run is a time only if no joined word follows or the next word suits a
        // time: 'at five' and 'at five tomorrow' convert, 'at five stores' does not.
        const bool isAtTime = context == QLatin1String("at") && (!next || v.clockLeadWords.contains(*next));
        if (isAtTime || (next && v.clockWords.contains(*next)))
            return clockTime(words, next);
        // 'half past twelve' names a time without help from its context. A lone "half" has no
        // clock reading and stays.
        if (words.first() == QLatin1String("quarter") || words.first() == QLatin1String("half"))
            return phrase::parseClockTime(words);
        return std::nullopt;
    }

    // A run before a month is a day, except before a lower-case "may" or "march" that could be
    // a verb: there only an ordinal at the end of a phrase counts ('the fifth may' but not 'five
    // may go').
    bool isDayBeforeMonth(qsizetype month, const QStringList &words) const
    {
        if (!vocabulary().ambiguousMonths.contains(word(month)) || startsUpperCase(month))
            return true;
        return englishNumberWords::isOrdinalWord(words.last()) && !nextJoinedWord(month);
    }

    // Adds the check that am and pm need. parseClockTime accepts hours from 0 to 23, so 'fifteen
    // thirty' before "pm" reads as 15:30 and is refused here. The hour is the part before the
    // colon, or the whole text when there is none.
    static std::optional<QString> clockTime(const QStringList &words, const std::optional<QString> &next)
    {
        const auto time = phrase::parseClockTime(words);
        if (!time || !next || !vocabulary().meridiemWords.contains(*next))
            return time;
        const qint64 hour = time->section(QLatin1Char(':'), 0, 0).toLongLong();
        if (hour < 1 || hour > 12)
            return std::nullopt;
        return time;
    }

    const QString &m_text;
    const QList<EnglishNumeralNormalizationProcessor::Token> m_tokens;
    const QList<TextRange> &m_protected;
    QList<Replacement> m_replacements;
};

} // namespace

QList<EnglishNumeralNormalizationProcessor::Token> EnglishNumeralNormalizationProcessor::tokenize(const QString &text)
{
    QList<Token> tokens;
    QRegularExpressionMatchIterator matches = tokenPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // The word is lower-cased and loses its dots, which turns 'A.M.' into 'am', while the
        // range comes from the match and still covers the text as written.
        QString word = match.captured().toLower();
        word.remove(QLatin1Char('.'));
        tokens.append({word, {match.capturedStart(), match.capturedLength()}});
    }
    return tokens;
}

bool EnglishNumeralNormalizationProcessor::isJoiningGap(QStringView gap)
{
    // Also true for an empty gap; isJoinedToPrevious tests for that itself.
    return std::all_of(gap.cbegin(), gap.cend(), [](QChar c) { return c.isSpace() || c == u'-'; });
}

QString EnglishNumeralNormalizationProcessor::normalize(const QString &text, const QList<TextRange> &protectedRanges) const
{
    const QList<Replacement> replacements = RunWalk(text, protectedRanges).replacements();
    if (replacements.isEmpty())
        return text;
    QString result = text;
    // Goes from back to front, because a replacement of another length shifts all text after it.
    // The ranges still to be applied lie before it and stay valid.
    for (auto it = replacements.crbegin(); it != replacements.crend(); ++it)
        result.replace(it->range.location, it->range.length, it->text);
    return result;
}

} // namespace talvenor
