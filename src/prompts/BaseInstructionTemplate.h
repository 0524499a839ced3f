#pragma once

#include "core/EnumTable.h"

#include <QString>

namespace talvenor {

// The built-in base instructions of AI enhancement; their words live in the string tables.
enum class BaseInstructionTemplate { faithful, moderate, structured };

// Stored texts: the case names.
inline constexpr EnumTable<BaseInstructionTemplate, 3> kBaseInstructionTemplateTable{{{
    {BaseInstructionTemplate::faithful, "faithful"},
    {BaseInstructionTemplate::moderate, "moderate"},
    {BaseInstructionTemplate::structured, "structured"},
}}};

namespace baseInstructionTemplate {

// "template.<raw value>_prompt".
QString localizationKey(BaseInstructionTemplate instructionTemplate);
// The template's text in the interface language at the time of the call.
QString localizedText(BaseInstructionTemplate instructionTemplate);

} // namespace baseInstructionTemplate
} // namespace talvenor
