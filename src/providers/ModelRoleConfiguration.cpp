/*
 * Works out which model a role uses, what that model can do, and what the role becomes when its
 * provider changes. The first two share effectiveModelId, so a typed id overrides the picked one
 * in both. The catalogue decides where it knows the model; fixed rules cover the rest.
 */
#include "providers/ModelRoleConfiguration.h"

#include "providers/MultimodalModel.h"
#include "providers/TextTrimming.h"

namespace talvenor {

QString ModelRoleConfiguration::effectiveModelId() const
{
    const QString custom = textTrimming::trimmed(customModelId);
    return custom.isEmpty() ? selectedModelId : custom;
}

bool ModelRoleConfiguration::supports(ModelCapability capability) const
{
    const QString modelId = textTrimming::trimmed(effectiveModelId());
    if (modelId.isEmpty())
        return false;
    // A user's own server has no catalogue check: an endpoint that is not blank is enough, except
    // for prompted transcription, which is refused.
    if (provider == MultimodalProvider::custom) {
        if (capability == ModelCapability::promptedAudioTranscription)
            return false;
        return !textTrimming::trimmed(endpoint).isEmpty();
    }
    if (const auto model = MultimodalModel::find(provider, modelId))
        return model->has(capability);
    return capability != ModelCapability::promptedAudioTranscription;
}

ModelRoleConfiguration ModelRoleConfiguration::providerDefault(ModelRole role, MultimodalProvider provider,
                                                               const QString &keptModelId)
{
    // This provider gets fixed models per role, so its catalogue order has no influence and
    // `keptModelId` is dropped.
    if (provider == MultimodalProvider::dashscope) {
        const QString model = role == ModelRole::speechRecognition ? QStringLiteral("fun-asr-realtime-2026-02-28")
                                                                   : QStringLiteral("qwen3.7-flash-2026-07-15");
        return {provider, multimodalProvider::defaultEndpoint(provider), model, {}};
    }

    ModelCapability wanted = ModelCapability::audioTranscription;
    if (role == ModelRole::language)
        wanted = ModelCapability::textCompletion;
    else if (role == ModelRole::vision)
        wanted = ModelCapability::visionInput;
    // The first fitting entry wins, so reordering a catalogue changes the default a role gets.
    for (const MultimodalModel &model : MultimodalModel::catalogue(provider)) {
        if (model.has(wanted))
            return {provider, multimodalProvider::defaultEndpoint(provider), model.id, {}};
    }
    // The id the user typed goes along; a model of the catalogue being left would only be a
    // wrong guess for another provider's address, so the field starts empty instead.
    for (MultimodalProvider catalogued : kAllProviders) {
        if (MultimodalModel::find(catalogued, keptModelId))
            return {provider, multimodalProvider::defaultEndpoint(provider), {}, {}};
    }
    return {provider, multimodalProvider::defaultEndpoint(provider), {}, keptModelId};
}

} // namespace talvenor
