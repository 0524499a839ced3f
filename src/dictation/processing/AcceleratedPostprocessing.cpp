/*
 * Takes assembled text down one of three paths and awaits the outcome as a coroutine. A reply
 * command returns at once with its intent, another command goes to runCommand, and text without a
 * command goes to runEnhancement and the caller's gate. Both request paths wrap a single attempt
 * in a lambda and pass it to runScheduledPostprocessRequest, along with a function that finds a
 * rate limit in that attempt's outcome. One cancellation flag is shared along the whole path, and
 * failures come back as ordinary results built on plainResult.
 */
#include "dictation/processing/AcceleratedPostprocessing.h"

#include "core/LanguageManager.h"
#include "postprocess/FinalEnhancementGate.h"

namespace talvenor {

namespace {

const QString kAcceleratedCommandFailedKey = QStringLiteral("postprocess.error.failed");

// The cloud error sits two levels deep, inside the VoiceCommandError alternative, so both have to
// match. A decision or another kind of command error yields null, meaning no rate limit.
const AccelerationRateLimit *rateLimitInCommandOutcome(const VoiceCommandPostProcessor::Outcome &outcome)
{
    const auto *error = std::get_if<VoiceCommandError>(&outcome);
    const auto *cloudError = error ? std::get_if<CloudRequestError>(error) : nullptr;
    return cloudError ? rateLimitIn(*cloudError) : nullptr;
}

const AccelerationRateLimit *rateLimitInTextResult(const TextResult &result)
{
    const auto *error = std::get_if<CloudRequestError>(&result);
    return error ? rateLimitIn(*error) : nullptr;
}

} // namespace

AcceleratedPostprocessing::AcceleratedPostprocessing(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

AcceleratedPostprocessResult AcceleratedPostprocessing::plainResult(const QString &text)
{
    return {.enhanced = text, .decision = {PostprocessAction::none, text, false}};
}

// The coroutine keeps only a reference to the gate, so the caller must keep the gate alive until
// the task has finished.
QCoro::Task<AcceleratedPostprocessResult> AcceleratedPostprocessing::run(Input input, FinalEnhancementGate &gate,
                                                                         std::shared_ptr<CancellationFlag> cancellation) const
{
    // From here on the flag is dereferenced without a null check, so a caller that passes none
    // gets one that starts uncancelled.
    if (!cancellation)
        cancellation = std::make_shared<CancellationFlag>();
    if (input.command) {
        // This comes before the reply check, so a cancelled reply command is not handed back
        // either.
        if (cancellation->isCancelled())
            co_return plainResult(input.text);
        if (std::optional<ReplyAssistantIntent> reply = ReplyAssistantIntent::make(input.command->action, input.command->text)) {
            AcceleratedPostprocessResult result = plainResult(input.text);
            result.reply = std::move(reply);
            co_return result;
        }
        QCoro::Task<AcceleratedPostprocessResult> commanding = runCommand(std::move(input), cancellation);
        co_return co_await std::move(commanding);
    }
    QCoro::Task<AcceleratedPostprocessResult> enhancing = runEnhancement(std::move(input), gate, cancellation);
    co_return co_await std::move(enhancing);
}

QCoro::Task<AcceleratedPostprocessResult> AcceleratedPostprocessing::runCommand(
    Input input, std::shared_ptr<CancellationFlag> cancellation) const
{
    const Dependencies &deps = m_dependencies;
    using Outcome = VoiceCommandPostProcessor::Outcome;
    const VoiceCommandMatch command = *input.command;
    // deps is captured by value, so the attempt owns copies of the callbacks and can be called
    // again for a retry.
    std::function<QCoro::Task<Outcome>(RequestContext)> attempt = [deps, command,
                                                                   target = input.translationTarget](RequestContext context) {
        // Runs once per attempt, not per request: a command that is retried once reports two
        // starts.
        if (deps.attemptStarted)
            deps.attemptStarted();
        return deps.command(command.action, command.text, target, std::move(context));
    };
    QCoro::Task<Outcome> requesting = runScheduledPostprocessRequest<Outcome>(
        deps.scheduling, std::move(attempt), rateLimitInCommandOutcome, cancellation);
    const Outcome outcome = co_await std::move(requesting);
    if (const auto *decision = std::get_if<PostprocessDecision>(&outcome)) {
        // The decision's own text is dropped here and the spoken text is delivered.
        if (decision->action == PostprocessAction::none)
            co_return plainResult(input.text);
        co_return AcceleratedPostprocessResult{.enhanced = input.text, .decision = *decision};
    }
    // The user still gets what they said, and sees that the command did not work.
    AcceleratedPostprocessResult failed = plainResult(input.text);
    // Only the text to deliver gets the notice; enhanced stays as spoken.
    failed.decision.finalText = input.text + QLatin1Char('\n') + localizedString(kAcceleratedCommandFailedKey);
    co_return failed;
}

QCoro::Task<AcceleratedPostprocessResult> AcceleratedPostprocessing::runEnhancement(
    Input input, FinalEnhancementGate &gate, std::shared_ptr<CancellationFlag> cancellation) const
{
    const Dependencies &deps = m_dependencies;
    // In parallel the enhancement is the caller's child: a caller cancelled before it could wait
    // for it gets the text as spoken, and once it has waited for it, the enhanced text stands.
    const bool isParallel = deps.scheduling.configuration.parallelPostprocessing;
    if (isParallel && cancellation->isCancelled())
        co_return plainResult(input.text);
    if (!input.enhance || input.text.isEmpty()) {
        AcceleratedPostprocessResult skipped = plainResult(input.text);
        // Empty text with enhancement requested counts as applied although no request was sent;
        // with enhancement off the flag stays false.
        skipped.enhancementApplied = input.enhance;
        co_return skipped;
    }
    const QString text = input.text;
    const QString systemPrompt = input.systemPrompt;
    // Of the context the gate passes in, only the cancellation flag goes on to the scheduler; each
    // attempt works with the attemptContext it is called with.
    FinalEnhancementGate::Operation operation = [deps, text, systemPrompt](RequestContext context) {
        std::function<QCoro::Task<TextResult>(RequestContext)> attempt = [deps, text,
                                                                          systemPrompt](RequestContext attemptContext) {
            if (deps.attemptStarted)
                deps.attemptStarted();
            return deps.enhancement(text, systemPrompt, std::move(attemptContext));
        };
        return runScheduledPostprocessRequest<TextResult>(deps.scheduling, std::move(attempt), rateLimitInTextResult,
                                                          context.cancellation);
    };
    QCoro::Task<FinalEnhancementInvocation> performing =
        gate.perform(text, std::move(operation), RequestContext{std::nullopt, cancellation});
    const FinalEnhancementInvocation invocation = co_await std::move(performing);
    // Only this disposition falls back to the spoken text; with any other, the gate's text is
    // taken as the enhancement.
    if (invocation.result.disposition == FinalEnhancementDisposition::failed) {
        AcceleratedPostprocessResult failed = plainResult(text);
        failed.enhancementFailed = true;
        co_return failed;
    }
    const QString enhanced = invocation.result.text;
    // Inline, a dictation cancelled after its enhancement keeps the enhancement on record but is
    // not delivered as enhanced text.
    const QString delivered = !isParallel && cancellation->isCancelled() ? text : enhanced;
    // For example, "hi" enhanced to "Hi." and cancelled meanwhile gives enhanced "Hi." in both
    // modes, but the decision delivers "hi" inline and "Hi." in parallel.
    co_return AcceleratedPostprocessResult{.enhanced = enhanced,
                                           .enhancementApplied = true,
                                           .decision = {PostprocessAction::none, delivered, false}};
}

} // namespace talvenor
