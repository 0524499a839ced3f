/*
 * Builds the speech settings of one practice take: the given configuration is copied through
 * unchanged except for a glossary take, which gains a hotword and, where realtime recognition
 * applies, a forced model and profile.
 */
#include "prompts/OnboardingPracticeRequest.h"

namespace talvenor {

namespace {

// A custom provider route also counts, but only on DashScope with the mainline model as its
// effective speech model.
bool runsOnRealtimeRecognition(const MultimodalConfig &config)
{
    if (config.usesFunASRRealtime())
        return true;
    return config.transcriptionRoute == TranscriptionRoute::customProvider
           && config.speechRecognition.provider == MultimodalProvider::dashscope
           && config.effectiveSpeechModelId() == QLatin1String(FunASRRequestProfile::kMainlineModel);
}

} // namespace

QString OnboardingPracticeRequest::glossarySampleTerm(AppLanguage language)
{
    switch (language) {
    case AppLanguage::zhHans:
        return QStringLiteral("蓝云千帆");
    case AppLanguage::en:
        break;
    }
    return QStringLiteral("Blinkr");
}

OnboardingPracticeRequest OnboardingPracticeRequest::make(OnboardingPracticeKind kind, AppLanguage language,
                                                          const MultimodalConfig &config)
{
    OnboardingPracticeRequest request{config, {}, std::nullopt};
    if (kind != OnboardingPracticeKind::glossary)
        return request;

    // Set before the branch because the realtime profile is built from these hotwords. Without
    // realtime recognition the take keeps the configured model and carries just the hotword.
    request.hotwords = {glossarySampleTerm(language)};
    if (runsOnRealtimeRecognition(config)) {
        request.config.speechRecognition.selectedModelId = QString::fromLatin1(FunASRRequestProfile::kMainlineModel);
        request.config.speechRecognition.customModelId.clear();
        request.realtimeProfile = FunASRRequestProfile::mainline(request.hotwords);
    }
    return request;
}

} // namespace talvenor
