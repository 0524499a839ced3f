#include "context/EnhancementSystemPrompt.h"

#include "core/LanguageManager.h"

#include <QStringList>

namespace talvenor::enhancementSystemPrompt {

namespace {

QString text(const char *key)
{
    return localizedString(QString::fromLatin1(key));
}

bool allowsEnvironment(ContextLevel level)
{
    return level != ContextLevel::none;
}

} // namespace

QString build(const EnhancementPromptInputs &inputs)
{
    const QString lineFeed = QStringLiteral("\n");
    QStringList sections{text("prompt.role")};

    QStringList blocks;
    if (!inputs.glossaryTerms.isEmpty()) {
        blocks.append(text("prompt.glossary_header") + lineFeed + text("prompt.glossary_intro") + lineFeed +
                      inputs.glossaryTerms.join(text("prompt.separator")));
    }
    if (allowsEnvironment(inputs.contextLevel) && !inputs.realtimeContext.describesNothing())
        blocks.append(text("prompt.env_header") + lineFeed + inputs.realtimeContext.promptText());
    if (!blocks.isEmpty()) {
        sections.append(text("prompt.context_intro"));
        sections.append(blocks);
    }

    QString style = text("prompt.style_header") + lineFeed + inputs.baseInstruction;
    if (inputs.appPrompt && !inputs.appPrompt->isEmpty())
        style += lineFeed + lineFeed + text("prompt.app_specific_header") + lineFeed + *inputs.appPrompt;
    sections.append(style);
    sections.append(text("prompt.output_format"));
    return sections.join(lineFeed + lineFeed);
}

} // namespace talvenor::enhancementSystemPrompt
