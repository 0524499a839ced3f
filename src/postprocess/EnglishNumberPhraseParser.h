#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace talvenor::englishNumberPhrase {

// Readers of a run of lower-case English number words, once the surrounding text has decided
// what kind of number the run is. Each looks at the words alone and returns nothing when they
// do not read as that kind. Arithmetic is in signed 64-bit integers; an overflow is a failure.

// 'seven' 7, 'twenty one' 21; 'twenty zero' and 'seven five' fail.
std::optional<qint64> parseBelowHundred(const QStringList &words);
// 'one hundred and five' 105, 'two hundred' 200; 'twelve hundred' and 'two hundred and' fail.
std::optional<qint64> parseBelowThousand(const QStringList &words);
// 'two thousand and twenty' 2020, 'zero' 0; scale words must decrease ('one thousand two million' fails).
std::optional<qint64> parseCardinal(const QStringList &words);
// 'negative two point five' "-2.5", 'zero point zero five' "0.05"; digits after "point" are unit words.
std::optional<QString> parseSignedDecimal(const QStringList &words);
// 'twenty first' 21, 'fifteen' 15; only 1 to 31.
std::optional<qint64> parseDayOfMonth(const QStringList &words);
// 'two thousand five' 2005, 'nineteen oh five' 1905, 'twenty twenty four' 2024.
std::optional<qint64> parseYear(const QStringList &words);
// 'four oh four' "404", 'oh oh seven' "007".
std::optional<QString> parseDigitSequence(const QStringList &words);
// 'quarter to one' "12:45", 'seven' "7", 'nine oh five' "9:05"; hours 0 to 23.
std::optional<QString> parseClockTime(const QStringList &words);

} // namespace talvenor::englishNumberPhrase
