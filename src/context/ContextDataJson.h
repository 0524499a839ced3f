#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// The field readers and writers that the snapshot and the profile share. Readers throw
// jsonFields::DecodeFailure on a value of the wrong type, so one wrong field fails the whole object.
namespace talvenor::contextDataJson {

std::optional<QString> text(const nlohmann::json &object, const char *key);
std::optional<QStringList> list(const nlohmann::json &object, const char *key);

void putText(nlohmann::json &object, const char *key, const std::optional<QString> &value);
void putList(nlohmann::json &object, const char *key, const std::optional<QStringList> &value);

// The object `json` holds; nothing when it is not JSON or not an object.
std::optional<nlohmann::json> parseObject(const QByteArray &json);
// A list as the compact text of a JSON array of strings (the form the store keeps lists in).
QString compactList(const QStringList &list);
QByteArray dump(const nlohmann::json &value, int indent = -1);

} // namespace talvenor::contextDataJson
