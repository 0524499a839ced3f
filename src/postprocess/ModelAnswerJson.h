#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace talvenor::modelAnswerJson {

// The part of a model's answer that should hold its JSON object: from the first "{" through the
// last "}" when a "}" follows the first "{", else the whole answer. Code fences and words
// around the object fall away.
QString objectSpan(const QString &answer);

// The object of objectSpan() decoded; nothing when it is not JSON or not an object.
std::optional<nlohmann::json> decodeObject(const QString &answer);

// A member that must be a string when present: nothing for an absent or null member, the text
// for a string, and false in `isValid` for any other type.
std::optional<QString> optionalString(const nlohmann::json &object, const char *key, bool &isValid);

} // namespace talvenor::modelAnswerJson
