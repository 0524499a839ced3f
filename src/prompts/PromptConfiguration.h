#pragma once

#include "prompts/AIEnhancementLevel.h"
#include "prompts/AppPrompt.h"
#include "prompts/GlossaryItem.h"
#include "providers/VoiceCommandProcessingMode.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace talvenor {

// Every setting of AI enhancement together with the user's glossary, as one value.
// baseInstruction and baseInstructionTemplate follow from the level: reading a stored document
// recomputes them in the interface language of that moment.
struct PromptConfiguration {
    bool aiEnhancementEnabled = true;
    VoiceCommandProcessingMode aiEnhancementProcessingMode = VoiceCommandProcessingMode::speed;
    AIEnhancementLevel selectedEnhancementLevel = AIEnhancementLevel::faithful;
    QString customInstruction; // the instruction of the level custom
    // Replacement texts for built-in templates; nothing edits them, older versions wrote them.
    std::map<BaseInstructionTemplate, QString> templateOverrides;
    QString baseInstruction; // stored under "generalPrompt"
    std::optional<BaseInstructionTemplate> baseInstructionTemplate; // absent for custom
    QList<AppPrompt> appPrompts;     // in the user's order
    QList<GlossaryItem> glossaryTerms; // in insertion order

    friend bool operator==(const PromptConfiguration &, const PromptConfiguration &) = default;

    // What stands in for a custom instruction that would otherwise be blank.
    static const QString &builtInCustomInstruction();

    // Enhancement on at speed with the template's level and its text in the current language,
    // the built-in custom instruction, no overrides, no application prompts, no glossary.
    static PromptConfiguration defaultConfiguration(BaseInstructionTemplate instructionTemplate);

    // Older documents kept the glossary as plain texts. Each distinct non-blank text (trimmed
    // of spaces and tabs only) becomes an item dated (i − N) seconds before `now`, where i is
    // its position among all N texts, so the stored order survives as the time order.
    static QList<GlossaryItem> legacyGlossaryItems(const QStringList &terms, ReferenceDate now);
};

} // namespace talvenor
