/*
 * Turns a template into its string table key, moderate giving "template.moderate_prompt", and
 * looks that key up at every call instead of keeping the text.
 */
#include "prompts/BaseInstructionTemplate.h"

#include "core/LanguageManager.h"

namespace talvenor::baseInstructionTemplate {

QString localizationKey(BaseInstructionTemplate instructionTemplate)
{
    return QStringLiteral("template.") + kBaseInstructionTemplateTable.text(instructionTemplate)
           + QStringLiteral("_prompt");
}

QString localizedText(BaseInstructionTemplate instructionTemplate)
{
    return localizedString(localizationKey(instructionTemplate));
}

} // namespace talvenor::baseInstructionTemplate
