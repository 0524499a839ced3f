/*
 * Lets only the reply action with a present text become an intent; an empty text counts as present
 * and is kept.
 */
#include "postprocess/ReplyAssistantIntent.h"

namespace talvenor {

std::optional<ReplyAssistantIntent> ReplyAssistantIntent::make(VoiceCommandAction action,
                                                               const std::optional<QString> &instruction)
{
    if (action != VoiceCommandAction::reply || !instruction)
        return std::nullopt;
    return ReplyAssistantIntent{*instruction};
}

} // namespace talvenor
