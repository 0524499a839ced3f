/*
 * Decides for one transcript whether its numbers become digits, and returns the text with the
 * decision that goes with it. Checks that need no look at the text come first: the action, then
 * the mode, then the speech model; only after those is the text scanned. Apart from the early
 * return for an action, the paths meet at one log line.
 */
#include "dictation/processing/NumeralNormalizationStep.h"

#include "core/LogText.h"
#include "platform/Clock.h"
#include "postprocess/NumeralNormalization.h"

#include <chrono>
#include <cmath>

namespace talvenor {

NumeralNormalizationStep::NumeralNormalizationStep(const Clock &clock, std::function<void(const QString &)> log)
    : m_clock(clock)
    , m_log(std::move(log))
{
}

NormalizedTranscript NumeralNormalizationStep::apply(const QString &text, const PostprocessDecision &decision,
                                                     NumeralNormalizationMode mode, const QStringList &glossaryTerms,
                                                     const MultimodalConfig &configuration) const
{
    if (decision.action != PostprocessAction::none) {
        m_log(QStringLiteral("[App] postprocess_normalization=skipped:action_") +
              kPostprocessActionTable.text(decision.action));
        return {text, decision};
    }

    const MonotonicTime start = m_clock.monotonicNow();
    NumeralNormalizationOutcome outcome = NumeralNormalizationOutcome::noDigitMatch;
    NormalizedTranscript result{text, decision};
    // The order settles which reason is logged when several hold: in transcriptionOnly mode a text
    // full of numbers reports debug_raw_asr, even if the model writes digits itself.
    if (mode == NumeralNormalizationMode::transcriptionOnly) {
        outcome = NumeralNormalizationOutcome::debugRawASR;
    } else if (usesFunASRRealtimeTranscription(configuration)) {
        outcome = NumeralNormalizationOutcome::modelITN;
    } else if (containsChineseNumeralCharacter(text) || containsNumeralCandidate(text)) {
        NumeralNormalizationResult normalized = normalizeTranscriptNumerals(text, glossaryTerms);
        if (normalized.changed) {
            outcome = NumeralNormalizationOutcome::applied;
            // The decision copies the normalised text before the next line moves it away; the
            // other way round it would copy a moved-from string.
            result.decision = {PostprocessAction::none, normalized.text, false};
            result.text = std::move(normalized.text);
        } else {
            outcome = NumeralNormalizationOutcome::unchanged;
        }
    }
    const MonotonicTime end = m_clock.monotonicNow();

    // std::round takes halves away from zero.
    const auto durationMs = std::llround(std::chrono::duration<double, std::milli>(end - start).count());
    // A step of 2.5 ms is logged as 3, one of 0.4 ms as 0.
    m_log(QStringLiteral("[App] postprocess_normalization=") + kNumeralNormalizationOutcomeTable.text(outcome) +
          QStringLiteral(" changed=") + logText::boolText(outcome == NumeralNormalizationOutcome::applied) +
          QStringLiteral(" duration_ms=") + QString::number(durationMs));
    return result;
}

} // namespace talvenor
