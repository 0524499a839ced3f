#pragma once

#include "context/EnhancementPromptInputs.h"

#include <QString>

namespace talvenor::enhancementSystemPrompt {

// The system prompt of AI enhancement: the role; the glossary at every level and the
// environment paragraph from the real-time level on, introduced together; the style with the
// base instruction and the application's own prompt; the output format. Sections are separated
// by a blank line. The remembered context (the recent snapshot and the long-term profile) is not
// kept yet, so no level adds it.
QString build(const EnhancementPromptInputs &inputs);

} // namespace talvenor::enhancementSystemPrompt
