#pragma once

#include <QString>

#include <optional>

namespace talvenor::englishNumberWords {

// The fixed vocabulary of spoken English numbers. Words are matched lower case and exactly.
// The tables are built once, on first use, and never change.

// zero … nine.
std::optional<qint64> unitValue(const QString &word);
// The unit words, ten … nineteen and the tens twenty … ninety.
std::optional<qint64> smallNumberValue(const QString &word);
// thousand … quintillion (10^3 … 10^18).
std::optional<qint64> scaleValue(const QString &word);
// first … twentieth and thirtieth.
std::optional<qint64> ordinalValue(const QString &word);

// The small-number word of `value` (one … nineteen, twenty … ninety); empty for other values.
QString smallNumberWord(qint64 value);

// A small-number word above nineteen.
bool isTensWord(const QString &word);
bool isOrdinalWord(const QString &word);
// Every key of the tables above plus hundred, point, half, quarter, minus, negative and oh.
bool isNumberWord(const QString &word);

} // namespace talvenor::englishNumberWords
