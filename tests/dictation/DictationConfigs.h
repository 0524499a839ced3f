/*
 * Builds the model configurations that the dictation tests share, one function for each kind of
 * setup. Most go through onRoute(), which joins a route, a speech role and an optional language
 * role and gives each present role its key. The others start from a finished configuration and
 * change one part of it. They return by value, so a test can alter its copy freely.
 */
#pragma once

#include "providers/MultimodalConfig.h"

namespace talvenor::testing::dictationConfigs {

// The braces follow the field order of the configuration, endpoint before model, which differs
// from the parameter order here.
inline ModelRoleConfiguration role(MultimodalProvider provider, const QString &model, const QString &endpoint = {})
{
    return {provider, endpoint, model, {}};
}

// Keys are stored per role and provider, so two roles on one provider still have separate entries.
inline MultimodalConfig onRoute(TranscriptionRoute route, ModelRoleConfiguration speech,
                                std::optional<ModelRoleConfiguration> language)
{
    MultimodalConfig config;
    config.transcriptionRoute = route;
    config.speechRecognition = std::move(speech);
    config.language = std::move(language);
    // Each role has its key: a role without one sends nothing.
    config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::speechRecognition,
                                                                config.speechRecognition.provider),
                          QStringLiteral("speech-key"));
    // Without a language role there is no provider to build a key name from, and no entry is made.
    if (config.language)
        config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::language, config.language->provider),
                              QStringLiteral("language-key"));
    return config;
}

// The same configuration with the language role left as it is but without its key (blank
// counts as none).
inline MultimodalConfig withoutLanguageKey(MultimodalConfig config, const QString &blank = {})
{
    // The language role must be set, as it is dereferenced here. A null blank leaves the entry
    // absent; a non-null one is stored in its place, so both forms of a missing key can be tested.
    config.apiKeys.remove(MultimodalConfig::apiKeyDictionaryKey(ModelRole::language, config.language->provider));
    if (!blank.isNull())
        config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::language, config.language->provider),
                              blank);
    return config;
}

inline MultimodalConfig managed()
{
    MultimodalConfig config = MultimodalConfig::installationDefault();
    config.transcriptionRoute = TranscriptionRoute::defaultBFF;
    return config;
}

// A multimodal speech model that takes a prompt, and the same model for text.
inline MultimodalConfig gemini()
{
    const ModelRoleConfiguration flash = role(MultimodalProvider::gemini, QStringLiteral("gemini-2.5-flash"));
    return onRoute(TranscriptionRoute::customProvider, flash, flash);
}

// An OpenAI-compatible endpoint of the user's own: multimodal, but never prompted.
inline MultimodalConfig customEndpoint(bool withLanguage)
{
    const ModelRoleConfiguration model =
        role(MultimodalProvider::custom, QStringLiteral("whisper-chat"), QStringLiteral("http://127.0.0.1:9/v1"));
    return onRoute(TranscriptionRoute::customProvider, model,
                   withLanguage ? std::optional(model) : std::nullopt);
}

// Returns an optional so that both branches of the conditionals below convert to the same type.
inline std::optional<ModelRoleConfiguration> qwenText()
{
    return role(MultimodalProvider::dashscope, QStringLiteral("qwen3.8-flash"));
}

inline MultimodalConfig dashScopeNative(bool withLanguage)
{
    return onRoute(TranscriptionRoute::customProvider,
                   role(MultimodalProvider::dashscope, QStringLiteral("qwen-audio-3.0-asr-flash")),
                   withLanguage ? qwenText() : std::nullopt);
}

inline MultimodalConfig realtime(bool withLanguage)
{
    return onRoute(TranscriptionRoute::customProvider,
                   role(MultimodalProvider::dashscope, QStringLiteral("fun-asr-realtime-2026-02-28")),
                   withLanguage ? qwenText() : std::nullopt);
}

// Keeps the models and keys of a working setup, so a test that sees nothing sent can put it down
// to the route alone.
inline MultimodalConfig disabled()
{
    MultimodalConfig config = gemini();
    config.transcriptionRoute = TranscriptionRoute::disabled;
    return config;
}

} // namespace talvenor::testing::dictationConfigs
