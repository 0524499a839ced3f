#pragma once

#include "providers/ProviderKinds.h"

#include <QString>

namespace talvenor {

// Who serves one role, where, and with which model.
struct ModelRoleConfiguration {
    MultimodalProvider provider = MultimodalProvider::gemini;
    QString endpoint;        // as entered; never trimmed when stored
    QString selectedModelId; // chosen from the catalogue picker
    QString customModelId;   // typed by the user; wins over the selected id when not blank

    friend bool operator==(const ModelRoleConfiguration &, const ModelRoleConfiguration &) = default;

    // The custom id trimmed when that is not empty; otherwise the selected id unchanged.
    QString effectiveModelId() const;
    // Whether the role's model can do `capability` (catalogue models by their entry; models
    // typed by the user can do everything but prompted transcription).
    bool supports(ModelCapability capability) const;

    // What a role becomes when the user picks `provider` for it; `keptModelId` is the role's
    // current effective model id, kept as the custom id when the provider's catalogue has
    // nothing fitting and the id is not one of a catalogue (a typed id moves along, another
    // vendor's model does not).
    static ModelRoleConfiguration providerDefault(ModelRole role, MultimodalProvider provider,
                                                  const QString &keptModelId);
};

} // namespace talvenor
