/*
 * Names the languages a translation can be written in and pairs each with the text it is stored
 * as. The table states its size, so a new enumerator needs a row and a higher count too. Changing
 * a stored text would leave values saved under the old one without a match.
 */
#pragma once

#include "core/EnumTable.h"

namespace talvenor {

// The language the translate command writes in; `custom` uses the user's own text.
enum class TranslationTargetLanguage {
    english,
    simplifiedChinese,
    traditionalChinese,
    japanese,
    korean,
    german,
    french,
    spanish,
    portuguese,
    italian,
    russian,
    arabic,
    // Names no language itself: VoiceCommandSettings carries the user's text beside it, in
    // customTranslationTarget.
    custom,
};

// The stored raw values.
inline constexpr EnumTable<TranslationTargetLanguage, 13> kTranslationTargetLanguageTable{{{
    {TranslationTargetLanguage::english, "english"},
    {TranslationTargetLanguage::simplifiedChinese, "simplifiedChinese"},
    {TranslationTargetLanguage::traditionalChinese, "traditionalChinese"},
    {TranslationTargetLanguage::japanese, "japanese"},
    {TranslationTargetLanguage::korean, "korean"},
    {TranslationTargetLanguage::german, "german"},
    {TranslationTargetLanguage::french, "french"},
    {TranslationTargetLanguage::spanish, "spanish"},
    {TranslationTargetLanguage::portuguese, "portuguese"},
    {TranslationTargetLanguage::italian, "italian"},
    {TranslationTargetLanguage::russian, "russian"},
    {TranslationTargetLanguage::arabic, "arabic"},
    {TranslationTargetLanguage::custom, "custom"},
}}};

} // namespace talvenor
