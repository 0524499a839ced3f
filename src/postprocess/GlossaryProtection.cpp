/*
 * Turns glossary terms into patterns once, then finds their spans in a text and unites them into
 * sorted, separate ranges. The numeral variant starts from those ranges, widens their edges and
 * merges a second time.
 */
#include "postprocess/GlossaryProtection.h"

#include <QSet>

#include <algorithm>

namespace talvenor {

namespace {

// The Chinese numerals and "点" (decimal point and o'clock), one UTF-16 unit each.
bool isGlossaryNumeralUnit(QChar unit)
{
    static const QString kCharacters = QStringLiteral("零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟点");
    return !unit.isSurrogate() && kCharacters.contains(unit);
}

} // namespace

GlossaryProtection::GlossaryProtection(const QStringList &terms)
{
    QSet<QString> seen;
    for (const QString &term : terms) {
        // Duplicates are compared by exact case, so "iOS" and "IOS" each get a pattern; their
        // identical matches are united by mergeRanges.
        if (term.isEmpty() || seen.contains(term))
            continue;
        seen.insert(term);
        // Look-arounds are used because \b would need a word character at the term's edge: "C++"
        // followed by a space would not match. Escaping keeps the "+" literal.
        QRegularExpression pattern(QStringLiteral("(?<![A-Za-z0-9_])%1(?![A-Za-z0-9_])")
                                       .arg(QRegularExpression::escape(term)),
                                   QRegularExpression::CaseInsensitiveOption);
        if (!pattern.isValid())
            continue;
        pattern.optimize(); // compile now: later matches from any thread only read it
        m_patterns.append(std::move(pattern));
    }
}

QList<TextRange> GlossaryProtection::protectedRanges(const QString &text) const
{
    QList<TextRange> ranges;
    for (const QRegularExpression &pattern : m_patterns) {
        QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            ranges.append({match.capturedStart(), match.capturedLength()});
        }
    }
    return mergeRanges(std::move(ranges));
}

QList<TextRange> GlossaryProtection::protectedRangesWithNumeralRuns(const QString &text) const
{
    QList<TextRange> ranges = protectedRanges(text);
    for (TextRange &range : ranges) {
        qint64 start = range.location;
        qint64 end = range.end();
        // In "五十三星" the term "三星" gives start 2; the units at 1 and 0 are numerals, so the range
        // grows from {2, 2} to {0, 4}.
        if (start < text.size() && isGlossaryNumeralUnit(text[start])) {
            while (start > 0 && isGlossaryNumeralUnit(text[start - 1]))
                --start;
        }
        if (end > 0 && isGlossaryNumeralUnit(text[end - 1])) {
            while (end < text.size() && isGlossaryNumeralUnit(text[end]))
                ++end;
        }
        range = {start, end - start};
    }
    // Widening can make separate ranges meet: in "三星五三星", {0, 2} and {3, 2} become {0, 2} and {2,
    // 3}, which merge into {0, 5}.
    return mergeRanges(std::move(ranges));
}

QList<TextRange> GlossaryProtection::mergeRanges(QList<TextRange> ranges)
{
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
    QList<TextRange> merged;
    for (const TextRange &range : ranges) {
        if (!merged.isEmpty() && merged.last().end() >= range.location) {
            TextRange &last = merged.last();
            // The larger end is kept because a later range may lie inside the last one, as {2, 2}
            // does in {0, 6}.
            last = {last.location, std::max(last.end(), range.end()) - last.location};
        } else {
            merged.append(range);
        }
    }
    return merged;
}

} // namespace talvenor
