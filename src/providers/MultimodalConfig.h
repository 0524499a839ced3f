#pragma once

#include "providers/ModelRoleConfiguration.h"

#include <QMap>
#include <QString>

#include <optional>

namespace talvenor {

// The provider configuration: the speech route and, for each role, who serves it, plus the
// API keys in memory (they are stored in the keychain, never with the rest).
//
// A request configuration is a copy whose speechRecognition slot holds the configuration of
// the role the request serves and whose requestRole names that role (forRequestRole); every
// transport reads provider, endpoint and model from the speechRecognition slot.
struct MultimodalConfig {
    TranscriptionRoute transcriptionRoute = TranscriptionRoute::customProvider;
    ModelRoleConfiguration speechRecognition;
    std::optional<ModelRoleConfiguration> language; // absent: no language model configured
    ModelRoleConfiguration vision;
    // Keyed by apiKeyDictionaryKey(role, provider); older data may also hold keys named by the
    // provider alone.
    QMap<QString, QString> apiKeys;
    ModelRole requestRole = ModelRole::speechRecognition; // never stored

    friend bool operator==(const MultimodalConfig &, const MultimodalConfig &) = default;

    // What the launch bootstrap writes for an existing installation whose stored configuration
    // does not decode.
    static const MultimodalConfig &installationDefault();
    // What the configuration store starts from when nothing stored decodes.
    static const MultimodalConfig &storeDefault();

    // The role's slot; null for an absent language slot.
    const ModelRoleConfiguration *slot(ModelRole role) const;
    // A copy that serves `role`: its slot moved into speechRecognition (when present) and
    // requestRole set to it.
    MultimodalConfig forRequestRole(ModelRole role) const;

    // The model a request sends: the speech slot's custom id exactly as stored when it is not
    // blank after trimming spaces (line breaks count), else the selected id.
    QString effectiveSpeechModelId() const;

    // "<role>.<provider>", e.g. "speechRecognition.gemini".
    static QString apiKeyDictionaryKey(ModelRole role, MultimodalProvider provider);
    // The key stored for the role's provider, else the older per-provider key, else empty;
    // never trimmed.
    QString apiKeyForRole(ModelRole role) const;
    QString apiKeyForRequestRole() const { return apiKeyForRole(requestRole); }

    MultimodalTransport speechTransport() const;
    bool usesFunASRRealtime() const;
    bool usesDashScopeNativeASR() const;
    bool supportsLanguageProcessing() const;
    // Whether the role's slot can send a request: present, with an endpoint when the provider is
    // the user's own, a model id and a key, each not blank.
    bool isRoleReady(ModelRole role) const;
    // Whether a text request of the language role can be sent at all: the route processes
    // language and, on the user's own providers, the language role is ready. Without it a take
    // asks for no enhancement or voice command.
    bool hasUsableLanguageModel() const;
    bool supportsVisionInput() const;
    // `managedSupportsPromptedAudio`: whether the managed service offers prompted audio
    // processing (asked on the defaultBFF route only).
    bool supportsPromptedAudioTranscription(bool managedSupportsPromptedAudio) const;
    // Whether a quality request (as a request configuration) can carry reasoning options for
    // its provider and model.
    bool supportsReasoningOption() const;
};

} // namespace talvenor
