/*
 * Looks up the error's key in the table and passes it to localizedString().
 */
#include "postprocess/ReplyAssistantError.h"

#include "core/LanguageManager.h"

namespace talvenor::replyAssistantError {

QString description(ReplyAssistantError error)
{
    return localizedString(kReplyAssistantErrorKeys.text(error));
}

} // namespace talvenor::replyAssistantError
