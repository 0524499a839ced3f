/*
 * Turns a practice take into a raw transcript and a result, and reports either those or a failure
 * to the service. Each take runs as its own coroutine: it waits for the realtime text if a
 * recognition listened, otherwise transcribes the samples, then applies the step its kind needs.
 * Running takes are keyed by generation; cancelling one raises its flag and leaves a mark that the
 * coroutine checks after its waits. The coroutines hold a plain pointer to the processor, so it
 * must outlive them.
 */
#include "onboarding/practice/OnboardingPracticeTakeProcessor.h"

#include "onboarding/practice/OnboardingPracticeRecognition.h"
#include "onboarding/practice/OnboardingPracticeServiceNeeds.h"
#include "postprocess/NumeralNormalization.h"
#include "postprocess/TranscriptionEnhancementProcessor.h"
#include "postprocess/VoiceCommandPostProcessor.h"

#include <QScopeGuard>

namespace talvenor {

OnboardingPracticeTakeProcessor::OnboardingPracticeTakeProcessor(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

RecordingProcessingMode OnboardingPracticeTakeProcessor::processingMode(OnboardingPracticeKind kind,
                                                                        const MultimodalConfig &config,
                                                                        bool languageConfigured)
{
    const bool isCleanup = kind == OnboardingPracticeKind::cleanup;
    // Tested before the language model: a cleanup that can send its instruction with the audio
    // stays a single request even when a language model is configured.
    if (isCleanup && practiceServiceNeeds::takesCleanupInstructionWithAudio(config))
        return RecordingProcessingMode::promptedMultimodal;
    if (isCleanup && languageConfigured)
        return RecordingProcessingMode::nativeASRWithLanguageEnhancement;
    // Translation and glossary takes get here, and so does a cleanup with neither an audio
    // instruction nor a language model, which finishTake() later refuses with modelUnavailable.
    if (config.usesDashScopeNativeASR() || config.usesFunASRRealtime() ||
        config.transcriptionRoute == TranscriptionRoute::defaultBFF)
        return RecordingProcessingMode::nativeASR;
    return RecordingProcessingMode::plainMultimodal;
}

void OnboardingPracticeTakeProcessor::process(OnboardingPracticeService &service, OnboardingPracticeTake take)
{
    // The returned task is dropped on purpose of the design: a QCoro task starts at once and runs
    // on without an owner, so the outcome shows only in the calls made on the service.
    runTake(&service, this, std::move(take));
}

void OnboardingPracticeTakeProcessor::cancel(const QUuid &generation)
{
    // An unknown generation must leave no mark, because only the take's own coroutine removes it
    // again.
    const auto running = m_running.constFind(generation);
    if (running == m_running.constEnd())
        return;
    m_cancelled.insert(generation);
    (*running)->cancel();
}

// Reads and clears the mark in one step, so it answers true once per cancel; a caller that gets
// true has to end the take there.
bool OnboardingPracticeTakeProcessor::takeCancelled(const QUuid &generation)
{
    return m_cancelled.remove(generation);
}

QCoro::Task<> OnboardingPracticeTakeProcessor::runTake(QPointer<OnboardingPracticeService> service,
                                                       OnboardingPracticeTakeProcessor *self, OnboardingPracticeTake take)
{
    // The generation and the duration are read now because the take is moved into finishTake()
    // below. 24000 samples, for example, give 1.5 seconds.
    const QUuid generation = take.generation;
    const double durationSeconds = static_cast<double>(take.samples.size()) / 16000.0;
    const auto cancellation = std::make_shared<CancellationFlag>();
    self->m_running.insert(generation, cancellation);
    // Every way out of this take forgets its cancellation.
    const auto finished = qScopeGuard([self, generation] { self->m_running.remove(generation); });
    std::optional<QString> realtimeText;
    if (const auto recognition = take.recognition) {
        // This wait is not given the cancellation flag, so a cancel() during it takes effect
        // through the mark once the wait returns.
        const TextResult heard = co_await recognition->awaitTranscript();
        if (self->takeCancelled(generation)) {
            recognition->stop();
            co_return;
        }
        if (const auto *error = std::get_if<CloudRequestError>(&heard)) {
            if (service)
                service->failTake(cloudRequestError::description(*error), generation);
            recognition->stop();
            co_return;
        }
        realtimeText = std::get<QString>(heard);
    }
    const OnboardingPracticeProcessingResult result =
        co_await self->finishTake(std::move(take), realtimeText, cancellation);
    // The mark is tested first so that it is cleared even when the service has gone. The QPointer
    // turns null if the service was destroyed during the wait.
    if (self->takeCancelled(generation) || !service)
        co_return;
    if (const auto *outcome = std::get_if<OnboardingPracticeOutcome>(&result)) {
        service->completeTake(generation, outcome->rawTranscript, outcome->result, durationSeconds);
        co_return;
    }
    const auto &failure = std::get<OnboardingPracticeFailure>(result);
    if (const auto *error = std::get_if<OnboardingPracticeError>(&failure))
        service->failTake(*error, generation);
    else
        service->failTake(std::get<QString>(failure), generation);
}

QString OnboardingPracticeTakeProcessor::normalizedNumerals(const QString &text, const MultimodalConfig &config,
                                                            const QStringList &protectedTerms) const
{
    // Realtime Fun-ASR text is passed through as it came, and text without numeral characters
    // skips the normalization.
    if (config.usesFunASRRealtime() || (!containsChineseNumeralCharacter(text) && !containsNumeralCandidate(text)))
        return text;
    return normalizeTranscriptNumerals(text, protectedTerms).text;
}

QCoro::Task<OnboardingPracticeProcessingResult> OnboardingPracticeTakeProcessor::finishTake(
    OnboardingPracticeTake take, std::optional<QString> realtimeText, std::shared_ptr<CancellationFlag> cancellation)
{
    const bool isCleanup = take.kind == OnboardingPracticeKind::cleanup;
    const QString instruction = isCleanup ? m_dependencies.cleanupInstruction() : QString();
    const RecordingProcessingMode mode = processingMode(take.kind, take.configuration, take.languageConfigured);
    // A glossary take protects the hotwords captured with it, while the other kinds use the
    // glossary as it stands when processing begins.
    const QStringList protectedTerms =
        take.kind == OnboardingPracticeKind::glossary ? take.hotwords : m_dependencies.glossaryTerms();

    // Lives in the coroutine frame, so the transcription, the enhancement and the translation can
    // all use it across their waits.
    MultimodalService service(m_dependencies.service);
    QString transcript;
    // Tests for presence, not content: an empty realtime text is not transcribed again from the
    // samples but ends as emptyResult below.
    if (realtimeText) {
        transcript = *realtimeText;
    } else {
        std::optional<QString> prompt;
        if (isCleanup && mode == RecordingProcessingMode::promptedMultimodal && !instruction.isEmpty())
            prompt = instruction;
        TextDeltaStream stream =
            service.transcriptionStream(std::move(take.samples), prompt, take.hotwords,
                                        take.configuration.forRequestRole(ModelRole::speechRecognition),
                                        RequestContext{.timeoutOverride = std::nullopt, .cancellation = cancellation});
        for (;;) {
            // An event with neither an error nor a piece ends the stream. An error discards the
            // pieces gathered so far, so no partial transcript is returned.
            TextDeltaEvent event = co_await stream.next();
            if (event.error)
                co_return OnboardingPracticeFailure{cloudRequestError::description(*event.error)};
            if (!event.piece)
                break;
            transcript += *event.piece;
        }
    }
    const QString raw = transcript.trimmed();
    if (raw.isEmpty())
        co_return OnboardingPracticeFailure{OnboardingPracticeError::emptyResult};

    switch (take.kind) {
    case OnboardingPracticeKind::cleanup: {
        // The transcript already serves as the result in this mode, so no second model call
        // follows and the two texts can differ only in their numerals.
        if (mode == RecordingProcessingMode::promptedMultimodal)
            co_return OnboardingPracticeOutcome{raw, normalizedNumerals(raw, take.configuration, protectedTerms)};
        if (mode != RecordingProcessingMode::nativeASRWithLanguageEnhancement || instruction.isEmpty())
            co_return OnboardingPracticeFailure{OnboardingPracticeError::modelUnavailable};
        TranscriptionEnhancementProcessor enhancement(service);
        const TextResult enhanced =
            co_await enhancement.enhance(raw, instruction, take.configuration, VoiceCommandProcessingMode::speed);
        if (const auto *error = std::get_if<CloudRequestError>(&enhanced))
            co_return OnboardingPracticeFailure{cloudRequestError::description(*error)};
        co_return OnboardingPracticeOutcome{
            raw, normalizedNumerals(std::get<QString>(enhanced), take.configuration, protectedTerms)};
    }
    case OnboardingPracticeKind::translation: {
        if (!take.languageConfigured || !take.translation)
            co_return OnboardingPracticeFailure{OnboardingPracticeError::modelUnavailable};
        // The trigger is checked before the target, so a take lacking both reports the missing
        // trigger. The translator receives the command's text, while the untouched transcript is
        // kept as raw.
        const auto command = take.translation->settings.matchCommand(raw, {VoiceCommandAction::translate});
        if (!command)
            co_return OnboardingPracticeFailure{OnboardingPracticeError::translationTriggerMissing};
        if (!take.translation->mentionsExplicitTarget(raw))
            co_return OnboardingPracticeFailure{OnboardingPracticeError::translationTargetMissing};
        VoiceCommandPostProcessor translator(service, [config = take.configuration] { return config; });
        const VoiceCommandPostProcessor::Outcome outcome = co_await translator.process(
            command->action, command->text, take.translation->settings.translationTargetName(), std::nullopt);
        if (const auto *error = std::get_if<VoiceCommandError>(&outcome))
            co_return OnboardingPracticeFailure{voiceCommandError::description(*error)};
        co_return OnboardingPracticeOutcome{raw, std::get<PostprocessDecision>(outcome).finalText};
    }
    case OnboardingPracticeKind::glossary:
        co_return OnboardingPracticeOutcome{raw, normalizedNumerals(raw, take.configuration, protectedTerms)};
    }
    // Every case above returns, so only a value outside the enumerators reaches this line.
    co_return OnboardingPracticeFailure{OnboardingPracticeError::modelUnavailable};
}

} // namespace talvenor
