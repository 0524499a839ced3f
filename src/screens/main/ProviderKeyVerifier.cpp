#include "screens/main/ProviderKeyVerifier.h"

#include "core/LanguageManager.h"
#include "postprocess/ReplyAssistantService.h"
#include "postprocess/ReplyDraftingRules.h"
#include "screens/main/VerificationClip.h"
#include "transports/EncodedAudio.h"
#include "transports/MultimodalService.h"

namespace talvenor {

namespace {

// One sentence the user can act on, in the interface language; what the server answered stays
// out of it (a refusal's body is the provider's English, and may echo the key).
ProviderKeyVerifier::Outcome failure(const CloudRequestError &error)
{
    const auto *serviceError = std::get_if<MultimodalServiceError>(&error);
    if (serviceError && serviceError->kind == MultimodalServiceError::Kind::httpError &&
        (serviceError->statusCode == 401 || serviceError->statusCode == 403))
        return {false, localizedString(QStringLiteral("settings.api_verify_key_refused"))};
    return {false, cloudRequestError::userReason(error)};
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
                                         std::function<std::optional<QByteArray>()> loadClip)
    : m_service(service)
    , m_loadClip(std::move(loadClip))
{
}

bool ProviderKeyVerifier::canVerify(ModelRole)
{
    return true;
}

QCoro::Task<ProviderKeyVerifier::Outcome> ProviderKeyVerifier::verify(ModelRole role, MultimodalConfig config)
{
    switch (role) {
    case ModelRole::speechRecognition:
        co_return co_await verifySpeech(std::move(config));
    case ModelRole::language:
        co_return co_await verifyLanguage(std::move(config));
    case ModelRole::vision:
        co_return co_await verifyVision(std::move(config));
    }
    co_return failure(MultimodalServiceError::Kind::invalidResponse);
}

QCoro::Task<ProviderKeyVerifier::Outcome> ProviderKeyVerifier::verifySpeech(MultimodalConfig config)
{
    std::optional<QByteArray> clip = m_loadClip ? m_loadClip() : std::nullopt;
    const std::optional<verificationClip::Format> format = clip ? verificationClip::format(*clip) : std::nullopt;
    if (!format)
        co_return failure(MultimodalServiceError::Kind::verificationAudioMissing);
    MultimodalConfig request = config.forRequestRole(ModelRole::speechRecognition);
    if (request.transcriptionRoute == TranscriptionRoute::disabled)
        co_return failure(MultimodalServiceError::Kind::serviceDisabled);
    // DashScope's two recognition services take the clip as it is; every other speech model gets
    // it as a take's request.
    if (request.usesFunASRRealtime())
        co_return outcomeOf(co_await m_service.transcribeWithDashScopeCompatible(std::move(*clip), std::move(request),
                                                                                 RequestContext{}));
    if (request.usesDashScopeNativeASR()) {
        DashScopeASRAudioPayload payload{std::move(*clip), QStringLiteral("wav"), format->sampleRate,
                                         format->durationSeconds};
        co_return outcomeOf(co_await m_service.dashScopeNative().transcribe(std::move(payload), {}, false,
                                                                            std::move(request), RequestContext{}));
    }
    std::optional<std::vector<float>> samples = verificationClip::samples(*clip, EncodedAudio::kSampleRate);
    if (!samples)
        co_return failure(MultimodalServiceError::Kind::verificationAudioMissing);
    QCoro::Task<TextResult> transcribing =
        m_service.transcribe(std::move(*samples), std::nullopt, {}, std::move(request), RequestContext{});
    const TextResult result = co_await std::move(transcribing);
    // The service took the key and the audio; a clip it heard nothing in still proves that.
    if (const auto *error = std::get_if<CloudRequestError>(&result)) {
        const auto *serviceError = std::get_if<MultimodalServiceError>(error);
        if (serviceError && serviceError->kind == MultimodalServiceError::Kind::noSpeechRecognized)
            co_return Outcome{true, {}};
    }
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

QCoro::Task<ProviderKeyVerifier::Outcome> ProviderKeyVerifier::verifyVision(MultimodalConfig config)
{
    const std::optional<QByteArray> picture = replyDrafting::makeVisionVerificationImage();
    if (!picture)
        co_return failure(MultimodalServiceError::Kind::invalidResponse);
    // The same route as a reply drafted from a window: the managed backend, Gemini or the
    // OpenAI-compatible form, refused before sending without vision input or a key.
    ReplyAssistantService replies(m_service);
    // A named task: GCC 12 destroys the braced temporaries of a co_await expression twice.
    QCoro::Task<ReplyDraftResult> drafting = replies.draftReply(
        ReplyScreenshot{*picture},
        ReplyRequest{.instruction = QString::fromLatin1(kVisionInstruction), .appName = QString::fromLatin1(kVisionAppName)},
        std::move(config));
    const ReplyDraftResult result = co_await std::move(drafting);
    if (const auto *error = std::get_if<ReplyAssistantError>(&result))
        co_return Outcome{false, replyAssistantError::description(*error)};
    if (const auto *error = std::get_if<CloudRequestError>(&result))
        co_return failure(*error);
    co_return Outcome{true, {}};
}

} // namespace talvenor
