/*
 * Converts the entitlement between JSON and a struct. decode makes sure the bytes are a JSON
 * object, then reads its members through MemberReader, whose methods share find for the rule on
 * missing members and throw when a type is wrong. The first such error ends the decoding and is
 * caught in decode, so callers get it as a returned value. toJson goes the other way.
 */
#include "providers/ManagedEntitlement.h"

#include "core/LanguageManager.h"

#include <cmath>
#include <limits>

namespace talvenor {

namespace {

using Json = nlohmann::ordered_json;

// Reads one member; throws the decoding error when it is there with the wrong type.
class MemberReader {
public:
    explicit MemberReader(const Json &object)
        : m_object(object)
    {
    }

    // A null member counts as missing. When isRequired is set the returned pointer is never null,
    // which is why number and text use it unchecked; otherwise null means absent. The pointer
    // leads into the parsed object and is valid only as long as that is.
    const Json *find(const char *key, bool isRequired) const
    {
        const auto member = m_object.find(key);
        if (member == m_object.end() || member->is_null()) {
            if (isRequired)
                throw EntitlementDecodingError{QStringLiteral("\"%1\" is missing").arg(QLatin1String(key))};
            return nullptr;
        }
        return &*member;
    }

    // Builds the error without throwing it, so that the throw stays visible at the place of the
    // check.
    static EntitlementDecodingError wrongType(const char *key, const char *expected)
    {
        return {QStringLiteral("\"%1\" is not %2").arg(QLatin1String(key), QLatin1String(expected))};
    }

    // Integers pass as well as fractions: 3600 reads as 3600.0, but the text "3600" is an error.
    double number(const char *key) const
    {
        const Json *value = find(key, true);
        if (!value->is_number())
            throw wrongType(key, "a number");
        return value->get<double>();
    }

    QString text(const char *key) const
    {
        const Json *value = find(key, true);
        if (!value->is_string())
            throw wrongType(key, "a text");
        return QString::fromStdString(value->get<std::string>());
    }

    std::optional<QString> optionalText(const char *key) const
    {
        const Json *value = find(key, false);
        if (!value)
            return std::nullopt;
        if (!value->is_string())
            throw wrongType(key, "a text");
        return QString::fromStdString(value->get<std::string>());
    }

    // Absent stays distinct from false, and neither 0 nor "true" is taken for a boolean.
    std::optional<bool> optionalBool(const char *key) const
    {
        const Json *value = find(key, false);
        if (!value)
            return std::nullopt;
        if (!value->is_boolean())
            throw wrongType(key, "a boolean");
        return value->get<bool>();
    }

    std::optional<int> optionalInteger(const char *key) const
    {
        const Json *value = find(key, false);
        if (!value)
            return std::nullopt;
        // An integral number written with a fraction part (2.0) is still that integer.
        const bool isIntegral = value->is_number_integer()
                                || (value->is_number_float() && std::trunc(value->get<double>()) == value->get<double>());
        // So 2.0 reads as 2, while 2.5, true and "2" are errors.
        if (!isIntegral)
            throw wrongType(key, "an integer");
        // The range is checked on the double, before the cast, because casting a value that an int
        // cannot hold is undefined. With a 32-bit int, 2147483647 passes and 2147483648 is
        // rejected.
        const double number = value->get<double>();
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            throw wrongType(key, "an integer in range");
        return int(number);
    }

private:
    // Borrowed, not copied: the parsed JSON must outlive the reader, as it does inside decode.
    const Json &m_object;
};

} // namespace

// Only the surrounding sentence is localised; the detail is inserted as it was built.
QString EntitlementDecodingError::errorDescription() const
{
    return localizedString(QStringLiteral("managed.error.entitlement_decoding_fmt")).arg(detail);
}

Json ManagedEntitlement::toJson() const
{
    // This JSON type keeps insertion order, so the order of the statements below is the order of
    // the keys in the output.
    Json json = Json::object();
    if (installationId)
        json["installationId"] = installationId->toStdString();
    json["totalSeconds"] = totalSeconds;
    json["usedSeconds"] = usedSeconds;
    json["remainingSeconds"] = remainingSeconds;
    json["serviceStatus"] = serviceStatus.toStdString();
    // An absent optional leaves out its member instead of writing null; decode reads both forms as
    // absent.
    if (asrModel)
        json["asrModel"] = asrModel->toStdString();
    if (supportsSegmentedASR)
        json["supportsSegmentedASR"] = *supportsSegmentedASR;
    if (supportsPromptedAudioEnhancement)
        json["supportsPromptedAudioEnhancement"] = *supportsPromptedAudioEnhancement;
    if (maxConcurrentRequests)
        json["maxConcurrentRequests"] = *maxConcurrentRequests;
    if (preferredAudioFormat)
        json["preferredAudioFormat"] = preferredAudioFormat->toStdString();
    return json;
}

std::variant<ManagedEntitlement, EntitlementDecodingError> ManagedEntitlement::decode(const QByteArray &json)
{
    const Json parsed = Json::parse(json.constData(), json.constData() + json.size(), nullptr, false);
    if (parsed.is_discarded())
        return EntitlementDecodingError{QStringLiteral("the answer is not JSON")};
    if (!parsed.is_object())
        return EntitlementDecodingError{QStringLiteral("the answer is not a JSON object")};
    // Members are read in this order and the first error wins: when totalSeconds and serviceStatus
    // are both missing, only totalSeconds is reported.
    try {
        const MemberReader reader(parsed);
        ManagedEntitlement entitlement;
        entitlement.installationId = reader.optionalText("installationId");
        entitlement.totalSeconds = reader.number("totalSeconds");
        entitlement.usedSeconds = reader.number("usedSeconds");
        entitlement.remainingSeconds = reader.number("remainingSeconds");
        entitlement.serviceStatus = reader.text("serviceStatus");
        entitlement.asrModel = reader.optionalText("asrModel");
        entitlement.supportsSegmentedASR = reader.optionalBool("supportsSegmentedASR");
        entitlement.supportsPromptedAudioEnhancement = reader.optionalBool("supportsPromptedAudioEnhancement");
        entitlement.maxConcurrentRequests = reader.optionalInteger("maxConcurrentRequests");
        entitlement.preferredAudioFormat = reader.optionalText("preferredAudioFormat");
        return entitlement;
    } catch (const EntitlementDecodingError &error) {
        return error;
    }
}

} // namespace talvenor
