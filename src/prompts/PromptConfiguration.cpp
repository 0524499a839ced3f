/*
 * Supplies the built-in prompt settings and converts a plain-text glossary into dated items.
 */
#include "prompts/PromptConfiguration.h"

#include "providers/TextTrimming.h"

#include <QSet>

namespace talvenor {

const QString &PromptConfiguration::builtInCustomInstruction()
{
    static const QString text = QStringLiteral(
        "完全保留原意和表达方式：\n"
        "1. 去除重复的词语和因停顿导致的重复片段。\n"
        "2. 剔除语气助词（如「嗯」、「啊」、「那个」）。\n"
        "3. 修正明显的口误错别字，不改变原始表达。");
    return text;
}

PromptConfiguration PromptConfiguration::defaultConfiguration(BaseInstructionTemplate instructionTemplate)
{
    PromptConfiguration config;
    config.aiEnhancementEnabled = true;
    config.aiEnhancementProcessingMode = VoiceCommandProcessingMode::speed;
    // Level, base text and template all come from the one argument, so they agree with each other.
    config.selectedEnhancementLevel = aiEnhancementLevel::forTemplate(instructionTemplate);
    config.customInstruction = builtInCustomInstruction();
    config.baseInstruction = baseInstructionTemplate::localizedText(instructionTemplate);
    config.baseInstructionTemplate = instructionTemplate;
    return config;
}

// For {"a", "a ", "b"} N is 3: "a" is dated now − 3, "a " trims to a text already taken and is
// skipped, and "b" is dated now − 1. Skipped texts still count as positions, and comparison is
// case-sensitive.
QList<GlossaryItem> PromptConfiguration::legacyGlossaryItems(const QStringList &terms, ReferenceDate now)
{
    QList<GlossaryItem> items;
    QSet<QString> taken;
    const auto count = terms.size();
    for (qsizetype i = 0; i < count; ++i) {
        const QString term = textTrimming::trimmedOfSpaces(terms.at(i));
        if (term.isEmpty() || taken.contains(term))
            continue;
        taken.insert(term);
        items.append({QUuid::createUuid(), term, now.addingSeconds(static_cast<double>(i - count))});
    }
    return items;
}

} // namespace talvenor
