/*
 * Keeps the table of built-in models and turns its rows into MultimodalModel values, and converts
 * such values to and from JSON. catalogue() selects a provider's rows and localises their
 * descriptions, and find() searches that result, so both depend on the interface language at the
 * time of the call. Reading JSON is all or nothing: one missing or unknown part rejects the model.
 */
#include "providers/MultimodalModel.h"

#include "core/LanguageManager.h"

#include <QHashFunctions>

namespace talvenor {

namespace {

using Capabilities = std::set<ModelCapability>;

const Capabilities kAllFour{ModelCapability::audioTranscription, ModelCapability::promptedAudioTranscription,
                            ModelCapability::textCompletion, ModelCapability::visionInput};
const Capabilities kTextAndVision{ModelCapability::textCompletion, ModelCapability::visionInput};
const Capabilities kAudioOnly{ModelCapability::audioTranscription};

// Rows hold plain literals and become QStrings only in catalogue().
struct CatalogueRow {
    MultimodalProvider provider;
    const char *id;
    const char *displayName;
    // A lookup key for localizedString(), not text to show.
    const char *descriptionKey;
    MultimodalTransport transport;
    // Refers to one of the shared sets above, which must live as long as the table; catalogue()
    // copies it into each model.
    const Capabilities &capabilities;
};

// The Gemini rows say openAICompatible; Gemini requests still use the native protocol because
// the transport query decides by provider before it looks here.
const CatalogueRow kCatalogue[] = {
    {MultimodalProvider::gemini, "gemini-2.5-flash", "Gemini 2.5 Flash", "model.cost_effective",
     MultimodalTransport::openAICompatible, kAllFour},
    {MultimodalProvider::gemini, "gemini-2.5-pro", "Gemini 2.5 Pro", "model.best_performance",
     MultimodalTransport::openAICompatible, kAllFour},
    {MultimodalProvider::gemini, "gemini-2.0-flash", "Gemini 2.0 Flash", "model.fast_stable",
     MultimodalTransport::openAICompatible, kAllFour},
    {MultimodalProvider::dashscope, "qwen3.8-flash", "Qwen3.8 Flash", "model.latest_gen",
     MultimodalTransport::openAICompatible, kTextAndVision},
    {MultimodalProvider::dashscope, "qwen3.7-flash-2026-07-15", "Qwen3.7 Flash", "model.latest_gen",
     MultimodalTransport::openAICompatible, kTextAndVision},
    {MultimodalProvider::dashscope, "qwen3.5-omni-flash", "Qwen3.5 Omni Flash", "model.omni_one_pass",
     MultimodalTransport::openAICompatible, kAllFour},
    {MultimodalProvider::dashscope, "qwen-audio-3.0-asr-flash", "Qwen Audio 3.0 ASR Flash",
     "model.native_asr_beijing", MultimodalTransport::dashScopeNativeASR, kAudioOnly},
    {MultimodalProvider::dashscope, "fun-asr-realtime-2026-02-28", "Fun-ASR Realtime 2026-02-28",
     "model.fun_asr_realtime", MultimodalTransport::dashScopeFunASRRealtime, kAudioOnly},
    {MultimodalProvider::openrouter, "google/gemini-2.5-flash", "Gemini 2.5 Flash", "model.via_openrouter",
     MultimodalTransport::openAICompatible, kAllFour},
    {MultimodalProvider::openrouter, "google/gemini-2.5-pro", "Gemini 2.5 Pro", "model.best_performance",
     MultimodalTransport::openAICompatible, kAllFour},
    {MultimodalProvider::openrouter, "google/gemini-2.0-flash-001", "Gemini 2.0 Flash", "model.fast_stable",
     MultimodalTransport::openAICompatible, kAllFour},
};

} // namespace

QList<MultimodalModel> MultimodalModel::catalogue(MultimodalProvider provider)
{
    QList<MultimodalModel> models;
    for (const CatalogueRow &row : kCatalogue) {
        if (row.provider != provider)
            continue;
        // The description is fixed at this moment, so a list kept across a language change still
        // shows the old language and no longer compares equal to a new one.
        models.append({QString::fromLatin1(row.id), QString::fromLatin1(row.displayName),
                       localizedString(QString::fromLatin1(row.descriptionKey)), row.transport,
                       row.capabilities});
    }
    return models;
}

std::optional<MultimodalModel> MultimodalModel::find(MultimodalProvider provider, const QString &modelId)
{
    // Ids are matched within one provider only: "gemini-2.5-flash" is found for gemini but not for
    // openrouter, whose row reads "google/gemini-2.5-flash".
    for (const MultimodalModel &model : catalogue(provider)) {
        if (model.id == modelId)
            return model;
    }
    return std::nullopt;
}

nlohmann::ordered_json MultimodalModel::toJson() const
{
    // Made an array explicitly: a default value would be null, and a model without capabilities
    // would then fail the is_array() check in fromJson().
    nlohmann::ordered_json capabilityList = nlohmann::ordered_json::array();
    // std::set iterates in enumerator order, so equal models give the same JSON whatever the order
    // of insertion.
    for (ModelCapability capability : capabilities)
        capabilityList.push_back(rawValue(capability).toStdString());
    return {{"id", id.toStdString()},
            {"displayName", displayName.toStdString()},
            {"description", description.toStdString()},
            {"transport", rawValue(transport).toStdString()},
            {"capabilities", std::move(capabilityList)}};
}

std::optional<MultimodalModel> MultimodalModel::fromJson(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    // A missing key and a value of another type both give nullopt. The type is checked first
    // because get<std::string>() throws on anything but a string.
    const auto text = [&json](const char *key) -> std::optional<QString> {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    const auto id = text("id");
    const auto displayName = text("displayName");
    const auto description = text("description");
    const auto transportText = text("transport");
    // Only absence is refused; an empty text is accepted for the id, name and description.
    if (!id || !displayName || !description || !transportText)
        return std::nullopt;
    const auto transport = kMultimodalTransportTable.value(*transportText);
    const auto capabilityList = json.find("capabilities");
    if (!transport || capabilityList == json.end() || !capabilityList->is_array())
        return std::nullopt;
    MultimodalModel model{*id, *displayName, *description, *transport, {}};
    // An empty list is valid, and a name listed twice collapses into one entry of the set.
    for (const auto &entry : *capabilityList) {
        if (!entry.is_string())
            return std::nullopt;
        const auto capability = kModelCapabilityTable.value(entry.get<std::string>());
        // One unknown name rejects the whole model, so it never comes back with fewer capabilities
        // than were stored.
        if (!capability)
            return std::nullopt;
        model.capabilities.insert(*capability);
    }
    return model;
}

size_t qHash(const MultimodalModel &model, size_t seed)
{
    // Covers the same five fields as operator==, as equal models must have equal hashes. A field
    // added to the struct joins the comparison by itself but has to be added here by hand to count
    // in the hash.
    QtPrivate::QHashCombine combine;
    seed = combine(seed, model.id);
    seed = combine(seed, model.displayName);
    seed = combine(seed, model.description);
    seed = combine(seed, int(model.transport));
    // The combination depends on order, which is sound here because the set is sorted: equal sets
    // are visited in the same sequence.
    for (ModelCapability capability : model.capabilities)
        seed = combine(seed, int(capability));
    return seed;
}

} // namespace talvenor
