#pragma once

#include "core/EnumTable.h"

#include <QString>

namespace talvenor {

// Why a drafted reply could not be had: raised by the window capture, the drafting routes and
// the dictation that asked for the reply. Each case is shown as the text of its key.
enum class ReplyAssistantError {
    screenPermissionDenied,
    targetWindowUnavailable,
    captureFailed,
    imageTooLarge,
    visionNotConfigured,
    accessibilityContextUnavailable,
    invalidResponse,
    draftUnavailable,
    insertionFailed,
};

inline constexpr EnumTable<ReplyAssistantError, 9> kReplyAssistantErrorKeys{{{
    {ReplyAssistantError::screenPermissionDenied, "reply.error.screen_permission"},
    {ReplyAssistantError::targetWindowUnavailable, "reply.error.window_unavailable"},
    {ReplyAssistantError::captureFailed, "reply.error.capture_failed"},
    {ReplyAssistantError::imageTooLarge, "reply.error.image_too_large"},
    {ReplyAssistantError::visionNotConfigured, "reply.error.vision_not_configured"},
    {ReplyAssistantError::accessibilityContextUnavailable, "reply.error.accessibility_context_unavailable"},
    {ReplyAssistantError::invalidResponse, "reply.error.invalid_response"},
    {ReplyAssistantError::draftUnavailable, "reply.error.draft_unavailable"},
    {ReplyAssistantError::insertionFailed, "reply.error.insertion_failed"},
}}};

namespace replyAssistantError {

// The localised text of the error's key.
QString description(ReplyAssistantError error);

} // namespace replyAssistantError
} // namespace talvenor
