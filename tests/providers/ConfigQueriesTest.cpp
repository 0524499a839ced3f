/*
 * Checks the answers a MultimodalConfig gives about itself without any storage: which model and
 * transport a request uses, what the route and its roles can do, and which API key belongs to a
 * role. The helpers build a configuration on the user's own provider, and the tests then change
 * one member at a time to see which answer turns. The route is weighed before the role: the
 * managed and disabled routes give their answers whatever model is configured.
 */
#include "providers/MultimodalConfig.h"

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// Speech and vision share one role, and language stays absent. The capability and key tests rely
// on that gap, so filling language here would change what they prove.
MultimodalConfig customRoute(ModelRoleConfiguration speech)
{
    MultimodalConfig config;
    config.transcriptionRoute = TranscriptionRoute::customProvider;
    config.speechRecognition = speech;
    config.vision = speech;
    return config;
}

ModelRoleConfiguration dashScope(const QString &selected, const QString &custom = {})
{
    return {MultimodalProvider::dashscope, multimodalProvider::defaultEndpoint(MultimodalProvider::dashscope),
            selected, custom};
}

TEST(ConfigQueries, TheTwoTrimmingRules)
{
    // Spaces around a catalogue id: the role trims them, the request keeps them.
    const MultimodalConfig spaced =
        customRoute(dashScope(QStringLiteral("fun-asr-realtime-2026-02-28"), QStringLiteral("  qwen-audio-3.0-asr-flash ")));
    EXPECT_EQ(spaced.speechRecognition.effectiveModelId(), QStringLiteral("qwen-audio-3.0-asr-flash"));
    EXPECT_EQ(spaced.effectiveSpeechModelId(), QStringLiteral("  qwen-audio-3.0-asr-flash "));
    EXPECT_TRUE(spaced.speechRecognition.supports(ModelCapability::audioTranscription));
    EXPECT_FALSE(spaced.speechRecognition.supports(ModelCapability::textCompletion));
    // The transport goes by the request's id with its spaces, which matches no native model, so
    // the call takes the OpenAI-compatible way. The capabilities go by the trimmed id and do find
    // the catalogue model, hence no text completion although an unknown typed id would have it.
    EXPECT_EQ(spaced.speechTransport(), MultimodalTransport::openAICompatible);
    EXPECT_FALSE(spaced.usesDashScopeNativeASR());

    // Only line breaks: blank for the role, the request model for the request.
    const MultimodalConfig breaks = customRoute(dashScope(QStringLiteral("qwen-audio-3.0-asr-flash"), QStringLiteral("\n\r\n")));
    EXPECT_EQ(breaks.speechRecognition.effectiveModelId(), QStringLiteral("qwen-audio-3.0-asr-flash"));
    EXPECT_EQ(breaks.effectiveSpeechModelId(), QStringLiteral("\n\r\n"));
    // Only spaces and tabs: blank for both.
    const MultimodalConfig spaces = customRoute(dashScope(QStringLiteral("qwen-audio-3.0-asr-flash"), QStringLiteral(" \t\u3000")));
    EXPECT_EQ(spaces.effectiveSpeechModelId(), QStringLiteral("qwen-audio-3.0-asr-flash"));
    EXPECT_EQ(spaces.speechTransport(), MultimodalTransport::dashScopeNativeASR);
}

TEST(ConfigQueries, SpeechTransportByRouteProviderAndModel)
{
    MultimodalConfig native = customRoute(dashScope(QStringLiteral("qwen-audio-3.0-asr-flash")));
    EXPECT_EQ(native.speechTransport(), MultimodalTransport::dashScopeNativeASR);
    EXPECT_TRUE(native.usesDashScopeNativeASR());
    EXPECT_FALSE(native.usesFunASRRealtime());
    // The model is unchanged; the route alone moves the request off the native transport.
    native.transcriptionRoute = TranscriptionRoute::defaultBFF;
    EXPECT_EQ(native.speechTransport(), MultimodalTransport::openAICompatible);
    EXPECT_FALSE(native.usesDashScopeNativeASR());

    MultimodalConfig realtime = customRoute(dashScope(QStringLiteral("fun-asr-realtime-2026-02-28")));
    EXPECT_TRUE(realtime.usesFunASRRealtime());
    realtime.transcriptionRoute = TranscriptionRoute::disabled;
    EXPECT_FALSE(realtime.usesFunASRRealtime());

    // For Gemini the provider decides: an id that names no known model still gets the native
    // transport.
    const MultimodalConfig gemini = customRoute({MultimodalProvider::gemini, {}, QStringLiteral("anything"), {}});
    EXPECT_EQ(gemini.speechTransport(), MultimodalTransport::geminiNative);
    // The same id that means realtime recognition under DashScope is just a model name on a custom
    // endpoint.
    const MultimodalConfig custom =
        customRoute({MultimodalProvider::custom, QStringLiteral("http://h"), QStringLiteral("fun-asr-realtime-2026-02-28"), {}});
    EXPECT_EQ(custom.speechTransport(), MultimodalTransport::openAICompatible);
}

TEST(ConfigQueries, CapabilitiesOfCustomAndTypedModels)
{
    ModelRoleConfiguration custom{MultimodalProvider::custom, {}, {}, QStringLiteral("my-model")};
    EXPECT_FALSE(custom.supports(ModelCapability::textCompletion));
    // A custom provider can do nothing without both an endpoint and a model id. A line break
    // counts as blank here, unlike in the request's model id above.
    custom.endpoint = QStringLiteral(" \n");
    EXPECT_FALSE(custom.supports(ModelCapability::textCompletion));
    custom.endpoint = QStringLiteral("http://localhost:8080/v1");
    EXPECT_TRUE(custom.supports(ModelCapability::textCompletion));
    EXPECT_TRUE(custom.supports(ModelCapability::audioTranscription));
    EXPECT_FALSE(custom.supports(ModelCapability::promptedAudioTranscription));
    custom.customModelId = QStringLiteral("  ");
    EXPECT_FALSE(custom.supports(ModelCapability::textCompletion));

    // An id outside the catalogue is taken to handle audio, text and images, so a newer model
    // stays usable. Prompted transcription is not assumed.
    const ModelRoleConfiguration typed = dashScope({}, QStringLiteral("qwen-next"));
    EXPECT_TRUE(typed.supports(ModelCapability::audioTranscription));
    EXPECT_TRUE(typed.supports(ModelCapability::textCompletion));
    EXPECT_TRUE(typed.supports(ModelCapability::visionInput));
    EXPECT_FALSE(typed.supports(ModelCapability::promptedAudioTranscription));

    MultimodalConfig config = customRoute(dashScope(QStringLiteral("qwen3.5-omni-flash")));
    // The copied role has a blank custom id, and its endpoint is cleared next, so both are missing
    // at first. Both must be filled before language processing is reported, whereas prompted
    // transcription depends on the speech model.
    config.language = custom;
    config.language->endpoint.clear();
    EXPECT_FALSE(config.supportsLanguageProcessing());
    config.language->endpoint = QStringLiteral("x");
    config.language->customModelId = QStringLiteral("m");
    EXPECT_TRUE(config.supportsLanguageProcessing());
    EXPECT_TRUE(config.supportsPromptedAudioTranscription(false));
    config.language.reset();
    EXPECT_FALSE(config.supportsLanguageProcessing());
}

TEST(ConfigQueries, RouteAnswers)
{
    // With the user's own provider the realtime model answers no for vision and prompts, even when
    // the argument is true. On the managed route that argument is the answer.
    MultimodalConfig config = customRoute(dashScope(QStringLiteral("fun-asr-realtime-2026-02-28")));
    EXPECT_FALSE(config.supportsVisionInput());
    EXPECT_FALSE(config.supportsPromptedAudioTranscription(true));
    config.transcriptionRoute = TranscriptionRoute::defaultBFF;
    // True although the language role is absent: the managed route does not ask the local roles.
    EXPECT_TRUE(config.supportsLanguageProcessing());
    EXPECT_TRUE(config.supportsVisionInput());
    EXPECT_TRUE(config.supportsPromptedAudioTranscription(true));
    EXPECT_FALSE(config.supportsPromptedAudioTranscription(false));
    config.transcriptionRoute = TranscriptionRoute::disabled;
    EXPECT_FALSE(config.supportsLanguageProcessing());
    EXPECT_FALSE(config.supportsVisionInput());
    EXPECT_FALSE(config.supportsPromptedAudioTranscription(true));
}

TEST(ConfigQueries, ApiKeyLookup)
{
    MultimodalConfig config = customRoute(dashScope(QStringLiteral("qwen3.5-omni-flash")));
    config.apiKeys.insert(QStringLiteral("dashscope"), QStringLiteral("legacy"));
    config.apiKeys.insert(QStringLiteral("language.dashscope"), QStringLiteral("lang"));
    EXPECT_EQ(MultimodalConfig::apiKeyDictionaryKey(ModelRole::vision, MultimodalProvider::openrouter),
              QStringLiteral("vision.openrouter"));
    // No "speechRecognition.dashscope" entry exists, so the lookup falls back to the provider's
    // bare name.
    EXPECT_EQ(config.apiKeyForRole(ModelRole::speechRecognition), QStringLiteral("legacy"));
    // The "language.dashscope" key is there, but without a role there is no provider to look it up
    // by.
    EXPECT_TRUE(config.apiKeyForRole(ModelRole::language).isEmpty()) << "no language slot";

    config.language = dashScope(QStringLiteral("qwen3.8-flash"));
    EXPECT_EQ(config.apiKeyForRole(ModelRole::language), QStringLiteral("lang"));
    // forRequestRole puts the language role in the speech slot and remembers the role asked for.
    // The key is therefore "lang"; a plain speech lookup would fall back to "legacy".
    EXPECT_EQ(config.forRequestRole(ModelRole::language).apiKeyForRequestRole(), QStringLiteral("lang"));
    EXPECT_EQ(config.forRequestRole(ModelRole::language).speechRecognition, *config.language);

    MultimodalConfig gemini = customRoute({MultimodalProvider::gemini, {}, QStringLiteral("gemini-2.5-flash"), {}});
    gemini.apiKeys.insert(QStringLiteral("gemini"), QStringLiteral("old"));
    // Present but empty differs from absent. This is how a cleared key stays cleared while the
    // older shared entry still exists.
    gemini.apiKeys.insert(QStringLiteral("speechRecognition.gemini"), QString());
    EXPECT_TRUE(gemini.apiKeyForRole(ModelRole::speechRecognition).isEmpty()) << "an empty entry hides the older one";
    gemini.apiKeys.insert(QStringLiteral("vision.gemini"), QStringLiteral(" spaced "));
    EXPECT_EQ(gemini.apiKeyForRole(ModelRole::vision), QStringLiteral(" spaced "));
}

TEST(ConfigQueries, ProviderDefaults)
{
    // The third argument is a model id to carry over. A known provider ignores it and uses its own
    // default for the role; a custom one, having no default, stores it as the custom id.
    const auto vision = ModelRoleConfiguration::providerDefault(ModelRole::vision, MultimodalProvider::openrouter,
                                                                QStringLiteral("kept"));
    EXPECT_EQ(vision, (ModelRoleConfiguration{MultimodalProvider::openrouter,
                                              multimodalProvider::defaultEndpoint(MultimodalProvider::openrouter),
                                              QStringLiteral("google/gemini-2.5-flash"), {}}));
    const auto language = ModelRoleConfiguration::providerDefault(ModelRole::language, MultimodalProvider::custom,
                                                                  QStringLiteral("kept"));
    EXPECT_EQ(language, (ModelRoleConfiguration{MultimodalProvider::custom, {}, {}, QStringLiteral("kept")}));
    // Leaving a vendor for an OpenAI-compatible address takes none of the vendor's models along.
    for (const MultimodalProvider vendor : {MultimodalProvider::gemini, MultimodalProvider::dashscope}) {
        const QString vendorModel = ModelRoleConfiguration::providerDefault(ModelRole::speechRecognition, vendor, {})
                                        .effectiveModelId();
        // An empty id would let the next check pass without proving anything, so the test stops
        // here.
        ASSERT_FALSE(vendorModel.isEmpty());
        EXPECT_TRUE(ModelRoleConfiguration::providerDefault(ModelRole::speechRecognition, MultimodalProvider::custom,
                                                            vendorModel)
                        .customModelId.isEmpty())
            << vendorModel.toStdString();
    }
    // The default depends on the role as well as the provider: DashScope gives a realtime
    // recogniser for speech and a different model for vision.
    EXPECT_EQ(ModelRoleConfiguration::providerDefault(ModelRole::speechRecognition, MultimodalProvider::dashscope, {})
                  .selectedModelId,
              QStringLiteral("fun-asr-realtime-2026-02-28"));
    EXPECT_EQ(ModelRoleConfiguration::providerDefault(ModelRole::vision, MultimodalProvider::dashscope, {})
                  .selectedModelId,
              QStringLiteral("qwen3.7-flash-2026-07-15"));
    EXPECT_EQ(ModelRoleConfiguration::providerDefault(ModelRole::speechRecognition, MultimodalProvider::gemini, {})
                  .selectedModelId,
              QStringLiteral("gemini-2.5-flash"));
}

} // namespace
