#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace talvenor::chineseNumerals {

// Writes runs of Chinese numeral characters as Arabic numerals where the reading is safe:
// '三十个' → '30个', '二零二四年' → '2024年', '三点五' → '3.5', '晚上八点三十' → '晚上8点30'.
// Numerals that belong to ordinary words stay as spoken: a lone '一' or '两', reduplications
// ('三三两两'), approximations ('三十多个', '三四个'), idioms (chineseNumeralIdioms) and short
// digit strings without a counting word. `segment` is all the text the pass may look at: its
// context windows stop at the segment's edges. Pure; the tables are built once.
QString normalizeChineseNumerals(QStringView segment);

// The replacement for the run segment[runStart, runEnd), or nothing to leave it as spoken.
std::optional<QString> convertChineseNumeralRun(QStringView run, QStringView segment, qsizetype runStart,
                                                qsizetype runEnd);

// The value of a numeral string without "点": plain digit strings digit by digit ('二零二四'
// 2024), otherwise with units ('一千零五' 1005, '一亿二千万' 120000000). Fails on anything
// doubtful (a leading 百/千/万/亿, '一百十', a colloquial '三百五') and on overflow.
std::optional<qint64> parseChineseInteger(QStringView text);

// Whether the text ends in a colloquial abbreviation such as '三百五' (350) or '两万五' (25000):
// digits without 零 after its last unit, that unit not being 十. Such a digit cannot be placed
// safely, so these stay as spoken.
bool hasAbbreviatedUnitTail(QStringView text);

// The 21 digit characters (零〇一二两三四五六七八九 and their financial forms).
std::optional<int> digitValue(QChar character);
// 十拾百佰千仟 and 万亿.
bool isUnitCharacter(QChar character);
// Digits and units: 29 characters; "点" is not one of them.
bool isNumeralCharacter(QChar character);

// The counting words that make a run next to them a quantity: before it '第', '编号', '电话' ...,
// after it '个', '年', '点', '分', '公里', '%' ...
bool endsWithCountingPrefix(QStringView before);
bool startsWithCountingSuffix(QStringView after);

} // namespace talvenor::chineseNumerals
