#pragma once

#include <QStringView>

namespace talvenor::chineseNumeralIdioms {

// Everyday words in which numeral characters are not a quantity, so the Chinese pass must leave
// them as spoken even where a counting word follows or a unit makes the run readable:
//
//  - fixed words and idioms: 十足, 十字, 十有八九, 十之八九, 十万火急, 十恶不赦, 十面埋伏,
//    一点一滴, 一点一点, and 一些, 一点, 一起, 一样, 万一 (safe today through the general rules,
//    listed so that they stay safe);
//  - set phrases of four characters in which two lone numerals alternate with two words:
//    三天两头, 四分五裂, 三年五载, 三番五次, 十全十美, 十拿九稳. When both words are counting
//    words the phrase is a compound quantity and converts ('三月五日', '八点十分');
//  - a lone 十 that closes a phrase after a word, at the segment's end or before punctuation or a
//    closing particle ('八九不离十', '以一当十。'), unless a counting word precedes it ('第十');
//  - 十分 as "very" ('十分重要'), but not as minutes: '十分钟' and a clock time ('八点十分')
//    still convert;
//  - two adjacent digits that name a range rather than a two-digit number: 一二, 两三, 三四,
//    四五, 五六, 六七, 七八, 八九, and 三两, 三五 ('三四个' is "three or four", not 34),
//    unless a code word precedes them ('编号三四' is 34);
//  - a run next to 几 or after 数 that begins with a unit: '十几个', '几十个', '数十人'.
//
// The run is segment[runStart, runEnd).
bool isNonNumericUse(QStringView segment, qsizetype runStart, qsizetype runEnd);

} // namespace talvenor::chineseNumeralIdioms
