#pragma once

#include "prompts/BaseInstructionTemplate.h"

#include <optional>

namespace talvenor {

// Which base instruction enhancement uses: one of the templates, or the user's own.
enum class AIEnhancementLevel { faithful, moderate, structured, custom };

// Stored texts: the case names.
inline constexpr EnumTable<AIEnhancementLevel, 4> kAIEnhancementLevelTable{{{
    {AIEnhancementLevel::faithful, "faithful"},
    {AIEnhancementLevel::moderate, "moderate"},
    {AIEnhancementLevel::structured, "structured"},
    {AIEnhancementLevel::custom, "custom"},
}}};

namespace aiEnhancementLevel {

// The template the level stands for; none for custom.
std::optional<BaseInstructionTemplate> instructionTemplate(AIEnhancementLevel level);
AIEnhancementLevel forTemplate(BaseInstructionTemplate instructionTemplate);

} // namespace aiEnhancementLevel
} // namespace talvenor
