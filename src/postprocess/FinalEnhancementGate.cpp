/*
 * Starts one enhancement coroutine on the first perform and lets later calls share the run it
 * finishes. The run's result comes from resultFor, or stays failed with the input text when the
 * operation throws, so waiters are woken either way. Cancellation passes from a waiting caller's
 * flag into the run's own flag, which is the one the operation receives. The gate keeps the run
 * after it ends, so a late call reads the stored result without waiting.
 */
#include "postprocess/FinalEnhancementGate.h"

#include "platform/Clock.h"
#include "postprocess/FinalEnhancementRun.h"

#include <QCoro/QCoroSignal>

namespace talvenor {

namespace {

FinalEnhancementResult resultFor(const QString &input, const TextResult &reply)
{
    const auto *text = std::get_if<QString>(&reply);
    if (!text)
        return {input, FinalEnhancementDisposition::failed, 0};
    // A blank reply falls back to the input and so counts as unchanged. The trim serves only this
    // test: for input "Hi", a reply of "Hi " is delivered with its space and counts as changed.
    const QString delivered = text->trimmed().isEmpty() ? input : *text;
    return {delivered,
            delivered == input ? FinalEnhancementDisposition::unchanged : FinalEnhancementDisposition::changed, 0};
}

// Fire and forget: the run, shared with the gate and its waiters, keeps what it needs alive.
void startRun(std::shared_ptr<FinalEnhancementRun> run, QString input, FinalEnhancementGate::Operation operation,
              RequestContext context, Clock &clock)
{
    // The lambda captures nothing on purpose: parameters are kept in the coroutine frame, whereas
    // captures would die with the temporary closure at the first suspension. The clock is still
    // only a reference.
    [](std::shared_ptr<FinalEnhancementRun> run, QString input, FinalEnhancementGate::Operation operation,
       RequestContext context, Clock &clock) -> QCoro::Task<> {
        const MonotonicTime start = clock.monotonicNow();
        FinalEnhancementResult result{input, FinalEnhancementDisposition::failed, 0};
        try {
            result = resultFor(input, co_await operation(std::move(context)));
        } catch (...) {
            // An operation that throws counts as failed like one that reports its error.
        }
        result.durationMilliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - start).count();
        run->finish(std::move(result));
    }(std::move(run), std::move(input), std::move(operation), std::move(context), clock);
}

} // namespace

FinalEnhancementGate::FinalEnhancementGate(QUuid sessionID, QString modelID, Diagnostic diagnostic, Clock &clock)
    : m_sessionID(sessionID)
    , m_modelID(std::move(modelID))
    , m_diagnostic(std::move(diagnostic))
    , m_clock(clock)
{
}

FinalEnhancementGate::~FinalEnhancementGate() = default;

QString FinalEnhancementGate::lineHead(const char *event) const
{
    // The three-argument arg fills all places in one pass, so a "%1" inside the model ID stays
    // literal.
    return QStringLiteral("[TranscriptionPipeline] stage=final_enhancement event=%1 session=%2 model=%3")
        .arg(QLatin1String(event), m_sessionID.toString(QUuid::WithoutBraces).toUpper(), m_modelID);
}

QCoro::Task<FinalEnhancementInvocation> FinalEnhancementGate::perform(QString input, Operation operation,
                                                                      RequestContext context)
{
    // The check and the start happen without a suspension between them, so two performs can
    // never both start an enhancement.
    const bool isFirst = !m_run;
    std::shared_ptr<FinalEnhancementRun> run = m_run;
    if (isFirst) {
        // m_run is set before the operation starts, because the coroutine runs at once up to its
        // first suspension and a nested perform must already find the run.
        run = m_run = std::make_shared<FinalEnhancementRun>();
        startRun(run, input, std::move(operation), RequestContext{context.timeoutOverride, run->cancellation()},
                 m_clock);
    } else if (m_diagnostic) {
        m_diagnostic(lineHead("invariant_violation") + QStringLiteral(" reason=duplicate_attempt"));
    }
    // What the completion line needs, taken now: the gate may be gone once the run ends.
    const Diagnostic diagnostic = isFirst ? m_diagnostic : Diagnostic();
    const QString completionHead = lineHead("completed");

    QMetaObject::Connection cancellationLink;
    if (context.cancellation && !run->result()) {
        // A flag that is already cancelled will not signal again, so its state is passed on
        // directly instead of through a connection.
        if (context.cancellation->isCancelled())
            run->cancellation()->cancel();
        else
            cancellationLink = QObject::connect(context.cancellation.get(), &CancellationFlag::cancelled, run.get(),
                                                [flag = run->cancellation()] { flag->cancel(); });
    }
    // Tested again because the operation, or the cancel above, may have finished the run already;
    // waiting for a signal that has gone out would hang.
    if (!run->result())
        co_await qCoro(run.get(), &FinalEnhancementRun::finished);
    QObject::disconnect(cancellationLink);

    const FinalEnhancementResult result = *run->result();
    if (diagnostic) {
        diagnostic(completionHead
                   + QStringLiteral(" outcome=%1 duration_ms=%2")
                         .arg(kFinalEnhancementDispositionTable.text(result.disposition))
                         .arg(result.durationMilliseconds));
    }
    co_return FinalEnhancementInvocation{result, isFirst};
}

namespace finalEnhancement {

// The text is trimmed only for the test, so "  " gives false even with all three flags set.
bool trimmedNonEmpty(bool isEnabled, bool isLanguageAvailable, const QString &text, bool isPending)
{
    return isEnabled && isLanguageAvailable && isPending && !text.trimmed().isEmpty();
}

} // namespace finalEnhancement
} // namespace talvenor
