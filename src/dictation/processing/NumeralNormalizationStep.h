#pragma once

#include "core/EnumTable.h"
#include "core/NumeralNormalizationMode.h"
#include "postprocess/PostprocessDecision.h"
#include "providers/MultimodalConfig.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace talvenor {

class Clock;

// What the numeral step decided for one transcript; the word is what its log line says.
enum class NumeralNormalizationOutcome {
    applied,      // the normaliser ran and changed the text
    unchanged,    // the normaliser ran and found nothing to write as digits
    debugRawASR,  // the session keeps the transcript exactly as recognised
    modelITN,     // the speech model already writes digits
    noDigitMatch, // nothing in the text looks like a number
};

inline constexpr EnumTable<NumeralNormalizationOutcome, 5> kNumeralNormalizationOutcomeTable{{{
    {NumeralNormalizationOutcome::applied, "applied"},
    {NumeralNormalizationOutcome::unchanged, "unchanged"},
    {NumeralNormalizationOutcome::debugRawASR, "debug_raw_asr"},
    {NumeralNormalizationOutcome::modelITN, "model_itn"},
    {NumeralNormalizationOutcome::noDigitMatch, "no_digit_match"},
}}};

// The text and decision a processed dictation goes on with after the numeral step.
struct NormalizedTranscript {
    QString text;
    PostprocessDecision decision;
};

// The numeral step of a processed dictation: decides whether the transcript's numbers are
// written as digits, does it when they are, and logs one line saying what it decided and how
// long it took. A translate or explain command skips the step (its text is the command's, not
// the speaker's). Synchronous; never fails.
class NumeralNormalizationStep {
public:
    NumeralNormalizationStep(const Clock &clock, std::function<void(const QString &)> log);

    NormalizedTranscript apply(const QString &text, const PostprocessDecision &decision,
                               NumeralNormalizationMode mode, const QStringList &glossaryTerms,
                               const MultimodalConfig &configuration) const;

private:
    const Clock &m_clock;
    std::function<void(const QString &)> m_log;
};

} // namespace talvenor
