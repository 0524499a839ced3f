/*
 * Converts the configuration to JSON and back. Encoding writes one form, while decoding also takes
 * older ones and fills in the roles they lack. The decoding helpers throw DecodeFailure at a value
 * they cannot accept, and decode() turns that into nullopt, so a caller gets a whole configuration
 * or nothing. The speech role is decoded first, because the vision and language fallbacks and the
 * older single key depend on it.
 */
#include "providers/MultimodalConfigCoding.h"

#include "core/JsonFields.h"
#include "providers/MultimodalModel.h"
#include "providers/TextTrimming.h"

#include <nlohmann/json.hpp>

namespace talvenor {

namespace {

using DecodedJson = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

using jsonFields::DecodeFailure;
using jsonFields::member;
using jsonFields::optionalText;
using jsonFields::requiredText;
using jsonFields::textValue;

// An unknown provider name rejects the whole document instead of falling back to a default.
MultimodalProvider providerValue(const QString &text)
{
    const auto provider = kMultimodalProviderTable.value(text);
    if (!provider)
        throw DecodeFailure{};
    return *provider;
}

// A nested role gets no defaults, unlike the flat form below.
ModelRoleConfiguration decodeRole(const DecodedJson &value)
{
    if (!value.is_object())
        throw DecodeFailure{};
    return {providerValue(requiredText(value, "provider")), requiredText(value, "endpoint"),
            requiredText(value, "selectedModelId"), requiredText(value, "customModelId")};
}

// The oldest stored form kept the one role's fields at the top level.
ModelRoleConfiguration decodeFlatRole(const DecodedJson &object)
{
    ModelRoleConfiguration role;
    const auto provider = optionalText(object, "provider");
    // The provider has to be settled before the endpoint, whose default depends on it. An object
    // without any of these fields becomes gemini with gemini's default endpoint and
    // "gemini-2.5-flash".
    role.provider = provider ? providerValue(*provider) : MultimodalProvider::gemini;
    role.endpoint = optionalText(object, "endpoint").value_or(multimodalProvider::defaultEndpoint(role.provider));
    role.selectedModelId = optionalText(object, "selectedModelId").value_or(QStringLiteral("gemini-2.5-flash"));
    role.customModelId = optionalText(object, "customModelId").value_or(QString());
    return role;
}

MultimodalConfig decodeConfig(const DecodedJson &object)
{
    if (!object.is_object())
        throw DecodeFailure{};

    MultimodalConfig config;
    config.transcriptionRoute = jsonFields::optionalEnum(object, "transcriptionRoute", kTranscriptionRouteTable)
                                    .value_or(TranscriptionRoute::customProvider);

    // Newest name first: "speechRecognition" wins over "audio", and the flat fields are read only
    // when both are missing.
    if (const DecodedJson *speech = member(object, "speechRecognition"))
        config.speechRecognition = decodeRole(*speech);
    else if (const DecodedJson *audio = member(object, "audio"))
        config.speechRecognition = decodeRole(*audio);
    else
        config.speechRecognition = decodeFlatRole(object);

    // Older forms had one model for everything: the missing roles follow the speech model
    // when it can serve them.
    const QString trimmedCustom = textTrimming::trimmed(config.speechRecognition.customModelId);
    // Follows the same rule as effectiveModelId: selected "a" with custom " b " gives "b", and
    // with a custom id of blanks gives "a".
    const QString derivationId = trimmedCustom.isEmpty() ? config.speechRecognition.selectedModelId : trimmedCustom;
    const auto derivationModel = MultimodalModel::find(config.speechRecognition.provider, derivationId);

    // A stored slot comes first, then the speech model if it takes images. Vision is not optional,
    // so a fixed model fills the slot when neither applies, which includes a speech model that the
    // catalogue does not know.
    if (const DecodedJson *vision = member(object, "vision"))
        config.vision = decodeRole(*vision);
    else if (derivationModel && derivationModel->has(ModelCapability::visionInput))
        config.vision = config.speechRecognition;
    else
        config.vision = {MultimodalProvider::dashscope,
                         multimodalProvider::defaultEndpoint(MultimodalProvider::dashscope),
                         QStringLiteral("qwen3.5-omni-flash"), {}};

    // There is no last fallback here: an absent language slot is a valid state, and
    // supportsLanguageProcessing then answers false on the customProvider route.
    if (const DecodedJson *language = member(object, "language"))
        config.language = decodeRole(*language);
    else if (derivationModel && derivationModel->has(ModelCapability::textCompletion))
        config.language = config.speechRecognition;

    // Once "apiKeys" is found, even as an empty object, the older single "apiKey" is not looked
    // at.
    if (const DecodedJson *keys = member(object, "apiKeys")) {
        if (!keys->is_object())
            throw DecodeFailure{};
        for (auto it = keys->begin(); it != keys->end(); ++it)
            config.apiKeys.insert(QString::fromStdString(it.key()), textValue(it.value()));
    } else if (const auto key = optionalText(object, "apiKey"); key && !key->isEmpty()) {
        // Filed under the provider name alone, which apiKeyForRole tries last. A key stored with
        // gemini therefore serves each role on gemini, but not a vision role that was filled in
        // with dashscope above.
        config.apiKeys.insert(rawValue(config.speechRecognition.provider), *key);
    }

    config.requestRole = ModelRole::speechRecognition;
    return config;
}

// The ordered JSON type keeps the fields in the order written here, and the texts go out
// untrimmed.
OrderedJson encodeRole(const ModelRoleConfiguration &role)
{
    return {{"provider", rawValue(role.provider).toStdString()},
            {"endpoint", role.endpoint.toStdString()},
            {"selectedModelId", role.selectedModelId.toStdString()},
            {"customModelId", role.customModelId.toStdString()}};
}

} // namespace

std::optional<MultimodalConfig> MultimodalConfigCoding::decode(const QByteArray &data)
{
    // With exceptions off, malformed input, empty data included, gives a discarded value instead
    // of a throw.
    const DecodedJson json = DecodedJson::parse(data.constBegin(), data.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        return std::nullopt;
    try {
        return decodeConfig(json);
    } catch (const DecodeFailure &) {
        return std::nullopt;
    }
}

std::optional<QByteArray> MultimodalConfigCoding::encode(const MultimodalConfig &config)
{
    OrderedJson json = OrderedJson::object();
    json["transcriptionRoute"] = rawValue(config.transcriptionRoute).toStdString();
    json["speechRecognition"] = encodeRole(config.speechRecognition);
    if (config.language)
        json["language"] = encodeRole(*config.language);
    json["vision"] = encodeRole(config.vision);
    OrderedJson keys = OrderedJson::object();
    // QMap iterates in key order, so equal maps give equal text. An empty map is still written as
    // an empty object.
    for (auto it = config.apiKeys.constBegin(); it != config.apiKeys.constEnd(); ++it)
        keys[it.key().toStdString()] = it.value().toStdString();
    json["apiKeys"] = std::move(keys);
    // dump() throws on text that is not valid UTF-8; the caller gets nullopt instead of the
    // exception.
    try {
        return QByteArray::fromStdString(json.dump());
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
}

// If encoding failed, the result would be empty data, which decode() rejects.
QByteArray MultimodalConfigCoding::installationDefaultData()
{
    return encode(MultimodalConfig::installationDefault()).value_or(QByteArray());
}

// Differs from the installation default only in its model ids.
QByteArray MultimodalConfigCoding::storeDefaultData()
{
    return encode(MultimodalConfig::storeDefault()).value_or(QByteArray());
}

} // namespace talvenor
