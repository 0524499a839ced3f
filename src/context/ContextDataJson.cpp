/*
 * Moves optional texts and string lists between Qt types and nlohmann JSON objects, and parses and
 * dumps whole documents. A missing list reads as nothing, and the writers add no key for a value
 * that is not set, so absence survives a round trip.
 */
#include "context/ContextDataJson.h"

#include "core/JsonFields.h"

namespace talvenor::contextDataJson {

std::optional<QString> text(const nlohmann::json &object, const char *key)
{
    return jsonFields::optionalText(object, key);
}

std::optional<QStringList> list(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = jsonFields::member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_array())
        throw jsonFields::DecodeFailure{};
    QStringList items;
    for (const nlohmann::json &item : *value)
        items.append(jsonFields::textValue(item));
    return items;
}

void putText(nlohmann::json &object, const char *key, const std::optional<QString> &value)
{
    if (value)
        object[key] = value->toStdString();
}

void putList(nlohmann::json &object, const char *key, const std::optional<QStringList> &value)
{
    // Only a list that is not set is skipped; an empty one is written as [], which keeps the two
    // cases apart.
    if (!value)
        return;
    nlohmann::json items = nlohmann::json::array();
    for (const QString &item : *value)
        items.push_back(item.toStdString());
    object[key] = std::move(items);
}

std::optional<nlohmann::json> parseObject(const QByteArray &json)
{
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // next check catches.
    nlohmann::json document = nlohmann::json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;
    return document;
}

QString compactList(const QStringList &list)
{
    nlohmann::json object = nlohmann::json::object();
    // The wrapping object exists only to reuse putList. The list is set here, so the key is there
    // to read back; a and b become ["a","b"].
    putList(object, "list", list);
    return QString::fromUtf8(dump(object["list"]));
}

QByteArray dump(const nlohmann::json &value, int indent)
{
    // Texts came from QString, so they are valid UTF-8; replace anyway rather than throw.
    return QByteArray::fromStdString(value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace talvenor::contextDataJson
