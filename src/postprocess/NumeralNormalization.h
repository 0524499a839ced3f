#pragma once

#include "postprocess/GlossaryProtection.h"
#include "providers/MultimodalConfig.h"

#include <QString>
#include <QStringList>

namespace talvenor {

// Writing spoken numbers in a finished transcript as digits: the Chinese pass on each stretch
// outside the glossary terms, then the English pass on the whole text with the terms protected
// again. Reads no settings and keeps nothing between calls; safe on any thread.
//
// Callers decide first: a transcript carrying a translate or explain command, a session whose
// mode is transcriptionOnly, and shouldNormalizeTranscriptNumerals() false all skip the step.

struct NumeralNormalizationResult {
    QString text;
    bool changed = false; // text differs from the transcript
};

// `glossary` is built once from the glossary's term strings and reused while the glossary stays.
NumeralNormalizationResult normalizeTranscriptNumerals(const QString &transcript, const GlossaryProtection &glossary);
// Builds the glossary's patterns for this call alone.
NumeralNormalizationResult normalizeTranscriptNumerals(const QString &transcript, const QStringList &glossaryTerms);

// At least one English number word ('twenty', 'first', 'half', 'oh'); digits do not count.
bool containsNumeralCandidate(const QString &text);
// At least one Chinese numeral character; "点" alone does not count.
bool containsChineseNumeralCharacter(const QString &text);
// The realtime speech model already writes digits: the user's own DashScope provider with the
// model id exactly "fun-asr-realtime" (dated ids are other models).
bool usesFunASRRealtimeTranscription(const MultimodalConfig &config);
// Whether a transcript produced with `config` goes through normalisation at all.
bool shouldNormalizeTranscriptNumerals(const QString &transcript, const MultimodalConfig &config);

} // namespace talvenor
