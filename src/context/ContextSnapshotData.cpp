/*
 * Converts a snapshot to a JSON object and back through the contextDataJson helpers. Writer and
 * reader name the same five keys as separate literals, so a key changed on one side alone would
 * leave that field absent after a round trip.
 */
#include "context/ContextSnapshotData.h"

#include "context/ContextDataJson.h"
#include "core/JsonFields.h"

namespace talvenor {

QByteArray ContextSnapshotData::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    contextDataJson::putText(object, "topic", topic);
    contextDataJson::putText(object, "currentIntent", currentIntent);
    contextDataJson::putText(object, "domainFocus", domainFocus);
    contextDataJson::putList(object, "recentVocabulary", recentVocabulary);
    contextDataJson::putList(object, "entityCloud", entityCloud);
    return contextDataJson::dump(object);
}

std::optional<ContextSnapshotData> ContextSnapshotData::fromJson(const QByteArray &json)
{
    const std::optional<nlohmann::json> object = contextDataJson::parseObject(json);
    // Text that does not parse to an object ends here, before any field is looked up.
    if (!object)
        return std::nullopt;
    // One field that raises DecodeFailure discards the whole snapshot, so a caller never gets a
    // partly filled one.
    try {
        return ContextSnapshotData{.topic = contextDataJson::text(*object, "topic"),
                                   .currentIntent = contextDataJson::text(*object, "currentIntent"),
                                   .domainFocus = contextDataJson::text(*object, "domainFocus"),
                                   .recentVocabulary = contextDataJson::list(*object, "recentVocabulary"),
                                   .entityCloud = contextDataJson::list(*object, "entityCloud")};
    } catch (const jsonFields::DecodeFailure &) {
        return std::nullopt;
    }
}

} // namespace talvenor
