#include "prompts/AIEnhancementLevel.h"

namespace talvenor::aiEnhancementLevel {

// A level and the template it stands for share their raw value.
std::optional<BaseInstructionTemplate> instructionTemplate(AIEnhancementLevel level)
{
    return kBaseInstructionTemplateTable.value(kAIEnhancementLevelTable.text(level));
}

AIEnhancementLevel forTemplate(BaseInstructionTemplate instructionTemplate)
{
    return *kAIEnhancementLevelTable.value(kBaseInstructionTemplateTable.text(instructionTemplate));
}

} // namespace talvenor::aiEnhancementLevel
