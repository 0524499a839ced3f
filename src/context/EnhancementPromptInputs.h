#pragma once

#include "context/RealtimeContext.h"
#include "providers/ContextLevel.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace talvenor {

// What the enhancement system prompt of one dictation is built from.
struct EnhancementPromptInputs {
    QString baseInstruction = {}; // empty when enhancement has none
    std::optional<QString> appPrompt = std::nullopt;
    RealtimeContext realtimeContext = {};
    QStringList glossaryTerms = {}; // in stored order
    ContextLevel contextLevel = ContextLevel::realtime;
};

// What the system prompt of a stored recording recognised again is built from: no window, no
// document and no per-application prompt, only the name of the application it was dictated in.
struct RerecognitionPromptInputs {
    QString baseInstruction = {}; // empty when enhancement has none
    ContextLevel contextLevel = ContextLevel::realtime;
    std::optional<QString> sourceApp = std::nullopt;
    QStringList glossaryTerms = {}; // in stored order
};

} // namespace talvenor
