/*
 * Turns a profile into one JSON object and back. Reading is all or nothing: text that yields no
 * object, or a listed key that raises a decode failure, gives no profile at all.
 */
#include "context/UserProfileData.h"

#include "context/ContextDataJson.h"
#include "core/JsonFields.h"

namespace talvenor {

QByteArray UserProfileData::toJson(Layout layout) const
{
    nlohmann::json object = nlohmann::json::object();
    contextDataJson::putText(object, "identity", identity);
    contextDataJson::putList(object, "primaryDomains", primaryDomains);
    contextDataJson::putText(object, "languageHabits", languageHabits);
    contextDataJson::putList(object, "fixedEntities", fixedEntities);
    // The layout is passed on as an indent: 2 for indented, -1 for compact.
    return contextDataJson::dump(object, layout == Layout::indented ? 2 : -1);
}

std::optional<UserProfileData> UserProfileData::fromJson(const QByteArray &json)
{
    const std::optional<nlohmann::json> object = contextDataJson::parseObject(json);
    if (!object)
        return std::nullopt;
    // One bad key costs the other three fields too. Only DecodeFailure becomes an empty result;
    // another exception type would pass to the caller.
    try {
        return UserProfileData{.identity = contextDataJson::text(*object, "identity"),
                               .primaryDomains = contextDataJson::list(*object, "primaryDomains"),
                               .languageHabits = contextDataJson::text(*object, "languageHabits"),
                               .fixedEntities = contextDataJson::list(*object, "fixedEntities")};
    } catch (const jsonFields::DecodeFailure &) {
        return std::nullopt;
    }
}

} // namespace talvenor
