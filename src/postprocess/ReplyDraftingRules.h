#pragma once

#include "postprocess/ReplyAssistantError.h"
#include "providers/MultimodalConfig.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <variant>

// What every reply-drafting route shares: the system prompt of the direct requests, the reading
// and acceptance of a model's answer, and the tiny picture a vision key is tested with.
namespace talvenor::replyDrafting {

// A draft is one sendable message of at most this many UTF-16 code units; a longer one is
// refused, never cut.
inline constexpr qsizetype kReplyLimitUtf16 = 2000;

// The eleven lines that tell a model to draft exactly one first-person message from the
// conversation evidence and answer {"reply":"..."}. The managed backend has its own.
const QString &replySystemPrompt();

// The object from the answer's first "{" through its last "}" (words and code fences around it
// ignored); nothing when there is no such span or it is not one JSON object.
std::optional<nlohmann::json> parseReplyJSONObject(const QString &answer);
// The object's "reply" string trimmed of white space and line breaks; nothing without an answer,
// an object, a string "reply", or when the trimmed reply is empty.
std::optional<QString> parseReplyDraft(const std::optional<QString> &answer);
// The draft the answer holds, or invalidResponse when it holds none or one over the limit.
std::variant<QString, ReplyAssistantError> acceptAnswer(const std::optional<QString> &answer);
// `reply` (already trimmed) when it is a non-empty draft within the limit.
std::optional<QString> acceptedDraft(const QString &reply);

// A 20 × 20 PNG of opaque white pixels; nothing when it cannot be encoded.
std::optional<QByteArray> makeVisionVerificationImage();

// The configuration a direct vision request is sent with: the vision role in the speech slot,
// the vision role's key, and the custom model id trimmed of white space and line breaks, so the
// id sent is the one the capability check read.
MultimodalConfig visionRequestConfig(const MultimodalConfig &config);

} // namespace talvenor::replyDrafting
