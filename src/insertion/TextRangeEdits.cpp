/*
 * Does the UTF-16 range arithmetic for text edits, as free functions that keep no state. Ranges
 * are half-open, and the functions returning an optional give none for a bad or conflicting range
 * instead of clamping it.
 */
#include "insertion/TextRangeEdits.h"

#include <QStringView>

#include <algorithm>
#include <limits>

namespace talvenor {

namespace {

bool addOverflows(qint64 a, qint64 b)
{
    // Tests without forming the sum, which would itself overflow. A negative b gives false, so
    // callers reject negative values first.
    return b > 0 && a > std::numeric_limits<qint64>::max() - b;
}

bool isLowSurrogateAt(const QString &text, qint64 index)
{
    return index >= 0 && index < text.size() && text.at(index).isLowSurrogate();
}

} // namespace

std::optional<QString> replaceUTF16Range(const QString &text, TextRange range, const QString &replacement)
{
    // The overflow test must come before end(), which adds the same two numbers.
    if (range.location < 0 || range.length < 0 || addOverflows(range.location, range.length)
        || range.end() > text.size())
        return std::nullopt;
    // A boundary on a low surrogate counts as inside a pair. With a pair at units 1 and 2, range
    // {1,2} passes and {2,1} is refused.
    if (isLowSurrogateAt(text, range.location) || isLowSurrogateAt(text, range.end()))
        return std::nullopt;
    QString result = text;
    result.replace(range.location, range.length, replacement);
    return result;
}

std::optional<TextRange> adjustRangeForEdit(TextRange range, TextRange edited, qint64 insertedLength)
{
    const qint64 a = range.location, b = range.length;
    const qint64 c = edited.location, d = edited.length, e = insertedLength;
    if (a < 0 || b < 0 || c < 0 || d < 0 || e < 0 || addOverflows(a, b) || addOverflows(c, d) || addOverflows(c, e))
        return std::nullopt;
    // Must precede the overlap test, which would call this a conflict. Replacing {5,3} by 4 units
    // turns the same range into a caret at {9,0}.
    if (range == edited)
        return TextRange{c + e, 0};
    if (d > 0) {
        if (c < a + b) {
            // Ranges that merely touch do not conflict. Replacing {2,3} by 5 units moves {10,4} to
            // {12,4}.
            if (a < c + d)
                return std::nullopt;
            return TextRange{a + e - d, b};
        }
        return range;
    }
    if (a < c) {
        // For a pure insertion and range {4,3}: at 5 it conflicts, at 7 the range stays, and at 4
        // it moves along.
        if (c < a + b)
            return std::nullopt;
        return range;
    }
    return TextRange{a + e, b};
}

QStringList splitIntoKeyboardChunks(const QString &text, int limit)
{
    // At least 2, so that a surrogate pair fits in one chunk.
    const qsizetype maximum = std::max(limit, 2);
    QStringList chunks;
    QString current;
    qsizetype index = 0;
    while (index < text.size()) {
        const qsizetype scalarLength
            = (text.at(index).isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate()) ? 2 : 1;
        if (!current.isEmpty() && current.size() + scalarLength > maximum) {
            chunks << current;
            current.clear();
        }
        current += QStringView(text).mid(index, scalarLength);
        index += scalarLength;
    }
    if (!current.isEmpty())
        chunks << current;
    return chunks;
}

bool selectionMatchesRange(TextRange expected, const TextSelectionReading &reading)
{
    if (expected != reading.range || expected.location < 0 || expected.length < 0)
        return false;
    if (!reading.valueLength)
        return true;
    // Subtracting after the first comparison avoids a sum that could overflow.
    return expected.location <= *reading.valueLength && *reading.valueLength - expected.location >= expected.length;
}

} // namespace talvenor
