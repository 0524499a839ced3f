/*
 * Reads text members from parsed JSON. Both readers look the key up through member() and differ
 * only when it is absent: one throws, the other returns nothing. A value of the wrong type throws
 * in both.
 */
#include "core/JsonFields.h"

namespace talvenor::jsonFields {

const nlohmann::json *member(const nlohmann::json &object, const char *key)
{
    // On a value that is not an object, find() returns end(), so the key counts as missing.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    // Points into the caller's document and is valid only while that lives unchanged.
    return &*it;
}

QString textValue(const nlohmann::json &value)
{
    if (!value.is_string())
        throw DecodeFailure{};
    return QString::fromStdString(value.get<std::string>());
}

QString requiredText(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = member(object, key);
    if (!value)
        throw DecodeFailure{};
    return textValue(*value);
}

std::optional<QString> optionalText(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = member(object, key);
    if (!value)
        return std::nullopt;
    return textValue(*value);
}

} // namespace talvenor::jsonFields
