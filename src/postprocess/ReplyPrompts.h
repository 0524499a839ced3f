#pragma once

#include "postprocess/ReplyAccessibilityContext.h"

#include <QString>

#include <optional>

// The user message of a drafted reply: which application the conversation is in and what the
// user asked for, with the conversation's accessibility text after it on the text route. Fixed
// English sentences for the model, never shown to the user.
namespace talvenor::replyPrompts {

// The spoken requirement, trimmed, is kept to this many user-perceived characters.
inline constexpr qsizetype kInstructionCharacterLimit = 2000;

// "Name (bundle)", or whichever one is present (an empty text counts as present), or "Unknown app".
QString replyAppLabel(const std::optional<QString> &appName, const std::optional<QString> &bundleIdentifier);

// The application line and, when the trimmed requirement is not empty, " Additional user
// requirement: " and it.
QString replyPrompt(const QString &instruction, const std::optional<QString> &appName,
                    const std::optional<QString> &bundleIdentifier);

// replyPrompt, a line feed, the sentence that introduces the context as untrusted evidence, a
// line feed and the context's prompt JSON.
QString replyPromptWithContext(const QString &instruction, const std::optional<QString> &appName,
                               const std::optional<QString> &bundleIdentifier, const ReplyAccessibilityContext &context);

} // namespace talvenor::replyPrompts
