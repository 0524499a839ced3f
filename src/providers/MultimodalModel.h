#pragma once

#include "providers/ProviderKinds.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <set>

namespace talvenor {

// One model a provider offers, as pickers show it.
struct MultimodalModel {
    QString id;          // what the provider expects in requests
    QString displayName;
    QString description; // already localised
    MultimodalTransport transport = MultimodalTransport::openAICompatible;
    std::set<ModelCapability> capabilities;

    bool has(ModelCapability capability) const { return capabilities.contains(capability); }

    friend bool operator==(const MultimodalModel &, const MultimodalModel &) = default;

    // The built-in models of `provider`, in catalogue order, with descriptions in the current
    // interface language (built anew on every call). Empty for the custom provider.
    static QList<MultimodalModel> catalogue(MultimodalProvider provider);
    // The first catalogue entry whose id equals `modelId` exactly (no trimming).
    static std::optional<MultimodalModel> find(MultimodalProvider provider, const QString &modelId);

    // JSON form: {"id", "displayName", "description", "transport", "capabilities"}; all five
    // are required when reading.
    nlohmann::ordered_json toJson() const;
    static std::optional<MultimodalModel> fromJson(const nlohmann::json &json);
};

size_t qHash(const MultimodalModel &model, size_t seed = 0);

} // namespace talvenor
