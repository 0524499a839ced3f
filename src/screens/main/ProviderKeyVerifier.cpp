#include "screens/main/ProviderKeyVerifier.h"

#include "core/LanguageManager.h"
#include "screens/main/VerificationClip.h"
#include "transports/MultimodalService.h"

namespace talvenor {

namespace {

ProviderKeyVerifier::Outcome failure(const CloudRequestError &error)
{
    return {false, cloudRequestError::description(error)};
}

ProviderKeyVerifier::Outcome failure(MultimodalServiceError::Kind kind)
{
    return failure(CloudRequestError(MultimodalServiceError::of(kind)));
}

ProviderKeyVerifier::Outcome outcomeOf(const TextResult &result)
{
    if (const auto *error = std::get_if<CloudRequestError>(&result))
        return failure(*error);
    return {true, {}};
}

} // namespace

ProviderKeyVerifier::ProviderKeyVerifier(MultimodalService &service,
                                         std::function<std::optional<QByteArray>()> loadClip,
                                         bool hasDashScopeRecognition)
    : m_service(service)
    , m_loadClip(std::move(loadClip))
    , m_hasDashScopeRecognition(hasDashScopeRecognition)
{
}

bool ProviderKeyVerifier::canVerify(ModelRole role)
{
    return role != ModelRole::vision;
}

QCoro::Task<ProviderKeyVerifier::Outcome> ProviderKeyVerifier::verify(ModelRole role, MultimodalConfig config)
{
    switch (role) {
    case ModelRole::speechRecognition:
        co_return co_await verifySpeech(std::move(config));
    case ModelRole::language:
        co_return co_await verifyLanguage(std::move(config));
    case ModelRole::vision:
        break;
    }
    co_return failure(MultimodalServiceError::Kind::invalidResponse);
}

QCoro::Task<ProviderKeyVerifier::Outcome> ProviderKeyVerifier::verifySpeech(MultimodalConfig config)
{
    const std::optional<QByteArray> clip = m_loadClip ? m_loadClip() : std::nullopt;
    std::optional<std::vector<float>> samples = clip ? verificationClip::decode(*clip) : std::nullopt;
    if (!samples)
        co_return failure(MultimodalServiceError::Kind::verificationAudioMissing);
    MultimodalConfig request = config.forRequestRole(ModelRole::speechRecognition);
    if (request.transcriptionRoute == TranscriptionRoute::disabled)
        co_return failure(MultimodalServiceError::Kind::serviceDisabled);
    // Only DashScope's two recognition services answer a plain clip; every other speech model
    // is checked by use, not here.
    if (!request.usesFunASRRealtime() && !request.usesDashScopeNativeASR())
        co_return failure(MultimodalServiceError::Kind::invalidResponse);
    if (!m_hasDashScopeRecognition)
        co_return Outcome{false, localizedString(QString::fromLatin1(kSpeechCheckUnavailableKey))};
    const TextResult result =
        co_await m_service.transcribe(std::move(*samples), std::nullopt, {}, std::move(request), RequestContext{});
    co_return outcomeOf(result);
}

QCoro::Task<ProviderKeyVerifier::Outcome> ProviderKeyVerifier::verifyLanguage(MultimodalConfig config)
{
    // The service itself refuses a disabled route and a language model that completes no text.
    const TextResult result = co_await m_service.completeText(
        QString::fromLatin1(kLanguageMessage), QString::fromLatin1(kLanguageSystemPrompt),
        config.forRequestRole(ModelRole::language), std::nullopt, QString::fromLatin1(kManagedOperation),
        RequestContext{});
    co_return outcomeOf(result);
}

} // namespace talvenor
