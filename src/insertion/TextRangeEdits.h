#pragma once

#include "platform/TextRange.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace talvenor {

// A selection as read from a field: its range and the UTF-16 length of the field's value at
// that moment (absent when the value could not be read as text).
struct TextSelectionReading {
    TextRange range;
    std::optional<qint64> valueLength;
    bool operator==(const TextSelectionReading &) const = default;
};

// The text with the UTF-16 units of `range` replaced; none when the range lies outside the
// text or would split a surrogate pair.
std::optional<QString> replaceUTF16Range(const QString &text, TextRange range, const QString &replacement);

// Where `range` lies after the units of `edited` were replaced by `insertedLength` units;
// none when the edit overlaps the range (a conflict).
std::optional<TextRange> adjustRangeForEdit(TextRange range, TextRange edited, qint64 insertedLength);

// The text cut into pieces of at most max(limit, 2) UTF-16 units, never inside a character.
QStringList splitIntoKeyboardChunks(const QString &text, int limit);

// Whether a selection reading is the expected range and fits the value read with it.
bool selectionMatchesRange(TextRange expected, const TextSelectionReading &reading);

} // namespace talvenor
