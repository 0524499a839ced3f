#pragma once

#include "core/EnumTable.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Readers of stored JSON documents that fail as a whole: each throws DecodeFailure at the
// first fault, and the decoder catches it once. A JSON null counts as an absent key.
namespace talvenor::jsonFields {

struct DecodeFailure {};

// The member under `key`, or null when the key is missing or holds JSON null.
const nlohmann::json *member(const nlohmann::json &object, const char *key);
QString textValue(const nlohmann::json &value);
QString requiredText(const nlohmann::json &object, const char *key);
std::optional<QString> optionalText(const nlohmann::json &object, const char *key);

// The case stored under `key` by its text; none when absent; a text the table does not know
// fails.
template<typename Enum, std::size_t Count>
std::optional<Enum> optionalEnum(const nlohmann::json &object, const char *key, const EnumTable<Enum, Count> &table)
{
    const auto text = optionalText(object, key);
    if (!text)
        return std::nullopt;
    const auto value = table.value(*text);
    if (!value)
        throw DecodeFailure{};
    return value;
}

} // namespace talvenor::jsonFields
