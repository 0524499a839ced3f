/*
 * Builds the enhancement system prompt from optional text blocks and localized headings. Each
 * block function decides from the context level and its data whether it has anything to say and
 * returns nothing otherwise. Both entry points hand their blocks, in prompt order, to assemble(),
 * which drops the missing ones and adds the fixed sections around them. The functions keep no
 * state between calls.
 */
#include "context/EnhancementSystemPrompt.h"

#include "core/LanguageManager.h"

#include <QStringList>

namespace talvenor::enhancementSystemPrompt {

namespace {

const QString kLineFeed = QStringLiteral("\n");

// A block of "label: value" lines under its header; nothing when no line applies.
class LabelledBlock {
public:
    // An absent value adds no line, but an empty one still adds its label, so it also keeps the
    // block alive in under().
    void addText(const char *labelKey, const std::optional<QString> &value)
    {
        if (value)
            m_lines.append(localizedString(labelKey) + QStringLiteral(": ") + *value);
    }

    // Unlike addText(), this drops an empty list as well as an absent one; the items share a
    // single line.
    void addList(const char *labelKey, const std::optional<QStringList> &values)
    {
        if (values && !values->isEmpty())
            addText(labelKey, values->join(localizedString("prompt.separator")));
    }

    // Returning nothing when no line was added keeps a header from standing alone in the prompt.
    std::optional<QString> under(const char *headerKey) const
    {
        if (m_lines.isEmpty())
            return std::nullopt;
        return localizedString(headerKey) + kLineFeed + m_lines.join(kLineFeed);
    }

private:
    QStringList m_lines;
};

// Takes no level, because the glossary is included at every one, none included.
std::optional<QString> glossaryBlock(const QStringList &terms)
{
    if (terms.isEmpty())
        return std::nullopt;
    return localizedString("prompt.glossary_header") + kLineFeed + localizedString("prompt.glossary_intro") +
           kLineFeed + terms.join(localizedString("prompt.separator"));
}

std::optional<QString> profileBlock(ContextLevel level, const std::optional<UserProfileData> &profile)
{
    // A profile that is present but has no usable field also yields no block, through under().
    if (level != ContextLevel::longTerm || !profile)
        return std::nullopt;
    LabelledBlock block;
    block.addText("prompt.user_identity", profile->identity);
    block.addList("prompt.primary_domains", profile->primaryDomains);
    block.addText("prompt.language_habits", profile->languageHabits);
    block.addList("prompt.common_entities", profile->fixedEntities);
    return block.under("prompt.profile_header");
}

std::optional<QString> recentContextBlock(ContextLevel level, const std::optional<ContextSnapshotData> &snapshot)
{
    // The levels are listed by name, so a newly added level would get no recent context until it
    // is named here, whereas environmentBlock() excludes none alone.
    if ((level != ContextLevel::shortTerm && level != ContextLevel::longTerm) || !snapshot)
        return std::nullopt;
    LabelledBlock block;
    block.addText("prompt.current_topic", snapshot->topic);
    block.addText("prompt.current_intent", snapshot->currentIntent);
    block.addText("prompt.domain_focus", snapshot->domainFocus);
    block.addList("prompt.recent_vocab", snapshot->recentVocabulary);
    block.addList("prompt.entity_cloud", snapshot->entityCloud);
    return block.under("prompt.recent_context_header");
}

std::optional<QString> environmentBlock(ContextLevel level, const RealtimeContext &context)
{
    if (level == ContextLevel::none)
        return std::nullopt;
    const QString paragraph = context.promptText();
    // promptText() reports an empty context by this localized sentence, not by an empty string. If
    // the two stopped using the same key, the sentence would appear in the prompt as if it were an
    // environment.
    if (paragraph == localizedString("prompt.env_none"))
        return std::nullopt;
    return localizedString("prompt.env_header") + kLineFeed + paragraph;
}

std::optional<QString> sourceApplicationBlock(ContextLevel level, const std::optional<QString> &sourceApp)
{
    // An empty name is dropped here, while promptText() would still print a label for one.
    if (level == ContextLevel::none || !sourceApp || sourceApp->isEmpty())
        return std::nullopt;
    return localizedString("prompt.env_header") + kLineFeed + localizedString("prompt.env_app") +
           QStringLiteral(": ") + *sourceApp;
}

QString styleSection(const QString &baseInstruction, const std::optional<QString> &appPrompt)
{
    // The header is written even when the base instruction is empty; an empty application prompt,
    // by contrast, loses its header too.
    QString style = localizedString("prompt.style_header") + kLineFeed + baseInstruction;
    if (appPrompt && !appPrompt->isEmpty())
        style += kLineFeed + kLineFeed + localizedString("prompt.app_specific_header") + kLineFeed + *appPrompt;
    return style;
}

QString assemble(const QList<std::optional<QString>> &contextBlocks, const QString &style)
{
    QStringList sections{localizedString("prompt.role")};
    QStringList blocks;
    for (const std::optional<QString> &block : contextBlocks) {
        if (block)
            blocks.append(*block);
    }
    // The introduction announces the blocks, so it is left out when there are none.
    if (!blocks.isEmpty()) {
        sections.append(localizedString("prompt.context_intro"));
        // Appending the list adds each block as its own section, so the final join puts a blank
        // line between them. Glossary and environment alone give six sections: role, introduction,
        // the two blocks, style and output format; without blocks there are three.
        sections.append(blocks);
    }
    sections.append(style);
    sections.append(localizedString("prompt.output_format"));
    return sections.join(kLineFeed + kLineFeed);
}

} // namespace

QString build(const EnhancementPromptInputs &inputs, const RememberedContext &remembered)
{
    const ContextLevel level = inputs.contextLevel;
    // The order in this list is the order in the prompt.
    return assemble({glossaryBlock(inputs.glossaryTerms), profileBlock(level, remembered.profile),
                     recentContextBlock(level, remembered.snapshot), environmentBlock(level, inputs.realtimeContext)},
                    styleSection(inputs.baseInstruction, inputs.appPrompt));
}

QString buildForRerecognition(const RerecognitionPromptInputs &inputs, const RememberedContext &remembered)
{
    const ContextLevel level = inputs.contextLevel;
    // The profile and snapshot are those passed in now, not those held when the recording was
    // made.
    return assemble({glossaryBlock(inputs.glossaryTerms), profileBlock(level, remembered.profile),
                     recentContextBlock(level, remembered.snapshot), sourceApplicationBlock(level, inputs.sourceApp)},
                    styleSection(inputs.baseInstruction, std::nullopt));
}

} // namespace talvenor::enhancementSystemPrompt
