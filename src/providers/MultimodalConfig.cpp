/*
 * Answers what a configuration can do and how its requests are sent. The capability questions
 * branch on the route first: disabled refuses, defaultBFF leaves the role slots aside, and
 * customProvider asks the slot of the role concerned. slot() maps a role to its member, and the
 * key lookup, the readiness test and forRequestRole build on it. The transport, speech model and
 * reasoning questions read the speechRecognition slot, which in a request copy holds the served
 * role.
 */
#include "providers/MultimodalConfig.h"

#include "providers/MultimodalModel.h"
#include "providers/ProviderRequestOptions.h"
#include "providers/TextTrimming.h"

namespace talvenor {

namespace {

ModelRoleConfiguration dashScopeRole(const char *modelId)
{
    return {MultimodalProvider::dashscope, multimodalProvider::defaultEndpoint(MultimodalProvider::dashscope),
            QString::fromLatin1(modelId), {}};
}

// Language and vision share one model; `apiKeys` stays empty.
MultimodalConfig dashScopeDefault(const char *speechModel, const char *languageAndVisionModel)
{
    MultimodalConfig config;
    config.transcriptionRoute = TranscriptionRoute::defaultBFF;
    config.speechRecognition = dashScopeRole(speechModel);
    config.language = dashScopeRole(languageAndVisionModel);
    config.vision = dashScopeRole(languageAndVisionModel);
    return config;
}

} // namespace

const MultimodalConfig &MultimodalConfig::installationDefault()
{
    static const MultimodalConfig config = dashScopeDefault("qwen3.5-omni-flash", "qwen3.8-flash");
    return config;
}

const MultimodalConfig &MultimodalConfig::storeDefault()
{
    static const MultimodalConfig config = dashScopeDefault("fun-asr-realtime-2026-02-28", "qwen3.7-flash-2026-07-15");
    return config;
}

// The pointer leads into this object, so it is valid only while the configuration lives and its
// language slot is not reset.
const ModelRoleConfiguration *MultimodalConfig::slot(ModelRole role) const
{
    switch (role) {
    case ModelRole::speechRecognition:
        return &speechRecognition;
    case ModelRole::language:
        return language ? &*language : nullptr;
    case ModelRole::vision:
        return &vision;
    }
    return nullptr;
}

// Call it on the full configuration, not on a request copy: a copy made for vision has lost the
// original speech slot, and asking it for speechRecognition would return the vision one. With no
// language slot, the speech slot stays as it was while requestRole still becomes language.
MultimodalConfig MultimodalConfig::forRequestRole(ModelRole role) const
{
    MultimodalConfig copy = *this;
    if (const ModelRoleConfiguration *served = slot(role))
        copy.speechRecognition = *served;
    copy.requestRole = role;
    return copy;
}

// Unlike ModelRoleConfiguration::effectiveModelId, this does not trim what it returns: a custom id
// " m1 " comes back with its spaces, where the other gives "m1".
QString MultimodalConfig::effectiveSpeechModelId() const
{
    if (!textTrimming::trimmedOfSpaces(speechRecognition.customModelId).isEmpty())
        return speechRecognition.customModelId;
    return speechRecognition.selectedModelId;
}

QString MultimodalConfig::apiKeyDictionaryKey(ModelRole role, MultimodalProvider provider)
{
    return rawValue(role) + QLatin1Char('.') + rawValue(provider);
}

QString MultimodalConfig::apiKeyForRole(ModelRole role) const
{
    const ModelRoleConfiguration *roleSlot = slot(role);
    if (!roleSlot)
        return {};
    const auto perRole = apiKeys.constFind(apiKeyDictionaryKey(role, roleSlot->provider));
    // An entry that exists wins even when it is empty. With "vision.gemini" set to "" and "gemini"
    // set to "k", the vision role gets "", not "k".
    if (perRole != apiKeys.constEnd())
        return *perRole;
    return apiKeys.value(rawValue(roleSlot->provider));
}

// The order matters: the defaultBFF route settles the transport whatever the slot says, and gemini
// is settled before the catalogue is asked. A model the catalogue does not know falls back to
// openAICompatible.
MultimodalTransport MultimodalConfig::speechTransport() const
{
    if (transcriptionRoute == TranscriptionRoute::defaultBFF)
        return MultimodalTransport::openAICompatible;
    if (speechRecognition.provider == MultimodalProvider::gemini)
        return MultimodalTransport::geminiNative;
    if (const auto model = MultimodalModel::find(speechRecognition.provider, effectiveSpeechModelId()))
        return model->transport;
    return MultimodalTransport::openAICompatible;
}

bool MultimodalConfig::usesFunASRRealtime() const
{
    // speechTransport also looks at the slot on the disabled route, so the route has to be tested
    // here to rule that case out.
    return transcriptionRoute == TranscriptionRoute::customProvider
        && speechTransport() == MultimodalTransport::dashScopeFunASRRealtime;
}

bool MultimodalConfig::usesDashScopeNativeASR() const
{
    return transcriptionRoute == TranscriptionRoute::customProvider
        && speechTransport() == MultimodalTransport::dashScopeNativeASR;
}

bool MultimodalConfig::supportsLanguageProcessing() const
{
    switch (transcriptionRoute) {
    case TranscriptionRoute::disabled:
        return false;
    case TranscriptionRoute::defaultBFF:
        return true;
    case TranscriptionRoute::customProvider:
        return language && language->supports(ModelCapability::textCompletion);
    }
    return false;
}

// Looks at the slot and its key only, neither at the route nor at what the model can do;
// hasUsableLanguageModel adds those checks for language.
bool MultimodalConfig::isRoleReady(ModelRole role) const
{
    const ModelRoleConfiguration *roleSlot = slot(role);
    if (!roleSlot)
        return false;
    // A blank endpoint blocks only the custom provider; for the others it does not count against
    // readiness.
    if (roleSlot->provider == MultimodalProvider::custom && textTrimming::trimmed(roleSlot->endpoint).isEmpty())
        return false;
    if (textTrimming::trimmed(roleSlot->effectiveModelId()).isEmpty())
        return false;
    return !textTrimming::trimmed(apiKeyForRole(role)).isEmpty();
}

bool MultimodalConfig::hasUsableLanguageModel() const
{
    if (!supportsLanguageProcessing())
        return false;
    // On the defaultBFF route neither a language slot nor a key is needed, so readiness is asked
    // on customProvider only.
    return transcriptionRoute != TranscriptionRoute::customProvider || isRoleReady(ModelRole::language);
}

bool MultimodalConfig::supportsVisionInput() const
{
    switch (transcriptionRoute) {
    case TranscriptionRoute::disabled:
        return false;
    case TranscriptionRoute::defaultBFF:
        return true;
    case TranscriptionRoute::customProvider:
        return vision.supports(ModelCapability::visionInput);
    }
    return false;
}

bool MultimodalConfig::supportsPromptedAudioTranscription(bool managedSupportsPromptedAudio) const
{
    switch (transcriptionRoute) {
    case TranscriptionRoute::disabled:
        return false;
    case TranscriptionRoute::defaultBFF:
        return managedSupportsPromptedAudio;
    case TranscriptionRoute::customProvider:
        return speechRecognition.supports(ModelCapability::promptedAudioTranscription);
    }
    return false;
}

// To ask about the language role, call it on the copy from forRequestRole. The gemini test
// compares prefixes, so longer ids such as "gemini-2.5-flash-lite" match too, while a custom id
// stored with a leading space does not.
bool MultimodalConfig::supportsReasoningOption() const
{
    const QString model = effectiveSpeechModelId();
    switch (speechRecognition.provider) {
    case MultimodalProvider::dashscope:
        return isDashScopeReasoningModel(model);
    case MultimodalProvider::openrouter:
        return true;
    case MultimodalProvider::custom:
        return false;
    case MultimodalProvider::gemini:
        return model.startsWith(QLatin1String("gemini-2.5-flash")) || model.startsWith(QLatin1String("gemini-2.5-pro"));
    }
    return false;
}

} // namespace talvenor
