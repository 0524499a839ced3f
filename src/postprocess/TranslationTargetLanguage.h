/*
 * Defines the translation targets and two lookup tables keyed by them: one for the stored values,
 * one for the names put into the prompt. The first table has 13 rows and covers the whole enum;
 * the second has 12 because `custom` is left out. A new language needs an enumerator, a row in
 * both tables and both sizes raised by one.
 */
#pragma once

#include "core/EnumTable.h"

#include <QString>

namespace talvenor {

// The language the translate command translates into. `custom` uses the user's own text.
enum class TranslationTargetLanguage {
    english,
    // The two Chinese scripts are separate targets, so the model is told which one to write.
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
    // Has no row in the English name table, so its name has to come from elsewhere.
    // TranslationTargetEditorState::presetTargets() excludes it by comparing the stored text with
    // "custom", so that text must not change on its own.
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

// The names the translate prompt gives the model; `custom` has none.
inline constexpr EnumTable<TranslationTargetLanguage, 12> kTranslationTargetEnglishNameTable{{{
    {TranslationTargetLanguage::english, "English"},
    {TranslationTargetLanguage::simplifiedChinese, "Simplified Chinese"},
    {TranslationTargetLanguage::traditionalChinese, "Traditional Chinese"},
    {TranslationTargetLanguage::japanese, "Japanese"},
    {TranslationTargetLanguage::korean, "Korean"},
    {TranslationTargetLanguage::german, "German"},
    {TranslationTargetLanguage::french, "French"},
    {TranslationTargetLanguage::spanish, "Spanish"},
    {TranslationTargetLanguage::portuguese, "Portuguese"},
    {TranslationTargetLanguage::italian, "Italian"},
    {TranslationTargetLanguage::russian, "Russian"},
    {TranslationTargetLanguage::arabic, "Arabic"},
}}};

} // namespace talvenor
