#pragma once

#include "context/ContextSnapshotData.h"
#include "context/EnhancementPromptInputs.h"
#include "context/UserProfileData.h"

#include <QString>

#include <optional>

// The system prompt of AI enhancement, in sections separated by a blank line: the role; when
// there is any context, its introduction and its blocks (glossary, profile, recent context,
// environment, each only as far as the level allows and only when it has something to say); the
// style with the base instruction and, for a live dictation, the application's own prompt; the
// output format.
//
// | level     | glossary | profile | recent context | environment |
// | none      | yes      |         |                |             |
// | realtime  | yes      |         |                | yes         |
// | shortTerm | yes      |         | yes            | yes         |
// | longTerm  | yes      | yes     | yes            | yes         |
namespace talvenor::enhancementSystemPrompt {

// The context memory as it stands when a prompt is built.
struct RememberedContext {
    std::optional<ContextSnapshotData> snapshot;
    std::optional<UserProfileData> profile;
};

// A live dictation's prompt; its environment is the paragraph of the focused application.
QString build(const EnhancementPromptInputs &inputs, const RememberedContext &remembered = {});
// A stored recording's prompt; its environment names only the source application, when known.
QString buildForRerecognition(const RerecognitionPromptInputs &inputs, const RememberedContext &remembered = {});

} // namespace talvenor::enhancementSystemPrompt
