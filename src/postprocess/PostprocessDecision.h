#pragma once

#include "postprocess/VoiceCommandAction.h"

#include <QString>

namespace talvenor {

// What to deliver for a transcript after a voice command ran (or passed it through).
struct PostprocessDecision {
    PostprocessAction action = PostprocessAction::none;
    QString finalText;
    bool shouldReplaceInsertedText = false; // the text replaces what this dictation already wrote

    friend bool operator==(const PostprocessDecision &, const PostprocessDecision &) = default;
};

} // namespace talvenor
