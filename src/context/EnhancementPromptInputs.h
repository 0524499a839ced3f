#pragma once

#include "context/RealtimeContext.h"
#include "providers/ContextLevel.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace talvenor {

// What the enhancement system prompt of one dictation is built from.
struct EnhancementPromptInputs {
    QString baseInstruction; // empty when enhancement has none
    std::optional<QString> appPrompt;
    RealtimeContext realtimeContext;
    QStringList glossaryTerms; // in stored order
    ContextLevel contextLevel = ContextLevel::realtime;
};

} // namespace talvenor
