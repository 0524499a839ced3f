#pragma once

#include "postprocess/VoiceCommandAction.h"

#include <QString>

#include <optional>

namespace talvenor {

// A matched reply command on its way to the reply assistant.
struct ReplyAssistantIntent {
    QString instruction; // the whole trimmed utterance, trigger phrase included

    // An intent for a `reply` match with its text; nothing for any other action or no text.
    static std::optional<ReplyAssistantIntent> make(VoiceCommandAction action, const std::optional<QString> &instruction);

    friend bool operator==(const ReplyAssistantIntent &, const ReplyAssistantIntent &) = default;
};

} // namespace talvenor
