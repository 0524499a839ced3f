/*
 * Rewrites spoken numbers in two passes and decides whether a transcript needs them. The Chinese
 * pass sees just the gaps between glossary ranges, which are copied through unchanged; the English
 * pass then runs over the joined result. The decision looks at the speech model first and scans
 * the text after that.
 */
#include "postprocess/NumeralNormalization.h"

#include "postprocess/ChineseNumerals.h"
#include "postprocess/EnglishNumberWords.h"
#include "postprocess/EnglishNumeralNormalizationProcessor.h"

#include <algorithm>

namespace talvenor {

NumeralNormalizationResult normalizeTranscriptNumerals(const QString &transcript, const GlossaryProtection &glossary)
{
    QString intermediate;
    intermediate.reserve(transcript.size());
    qint64 segmentStart = 0;
    // Relies on ranges in ascending order without overlap: for a range at 5 of length 3, units 0
    // to 4 are normalised, 5 to 7 copied, and the next segment starts at 8.
    for (const TextRange &range : glossary.protectedRangesWithNumeralRuns(transcript)) {
        const QStringView segment = QStringView(transcript).mid(segmentStart, range.location - segmentStart);
        intermediate += chineseNumerals::normalizeChineseNumerals(segment);
        intermediate += QStringView(transcript).mid(range.location, range.length);
        segmentStart = range.end();
    }
    intermediate += chineseNumerals::normalizeChineseNumerals(QStringView(transcript).mid(segmentStart));

    // The Chinese pass can change the length of the text, so ranges found in the transcript would
    // no longer fit here.
    QString text = EnglishNumeralNormalizationProcessor().normalize(intermediate, glossary.protectedRanges(intermediate));
    // Compared with the transcript, not with the intermediate text, so a change by either pass
    // counts.
    const bool changed = text != transcript;
    return {std::move(text), changed};
}

NumeralNormalizationResult normalizeTranscriptNumerals(const QString &transcript, const QStringList &glossaryTerms)
{
    return normalizeTranscriptNumerals(transcript, GlossaryProtection(glossaryTerms));
}

bool containsNumeralCandidate(const QString &text)
{
    const QList<EnglishNumeralNormalizationProcessor::Token> tokens = EnglishNumeralNormalizationProcessor::tokenize(text);
    return std::any_of(tokens.cbegin(), tokens.cend(), [](const EnglishNumeralNormalizationProcessor::Token &token) {
        return englishNumberWords::isNumberWord(token.word);
    });
}

bool containsChineseNumeralCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), chineseNumerals::isNumeralCharacter);
}

bool usesFunASRRealtimeTranscription(const MultimodalConfig &config)
{
    return config.transcriptionRoute == TranscriptionRoute::customProvider
        && config.speechRecognition.provider == MultimodalProvider::dashscope
        && config.speechRecognition.effectiveModelId() == QLatin1String("fun-asr-realtime");
}

bool shouldNormalizeTranscriptNumerals(const QString &transcript, const MultimodalConfig &config)
{
    if (usesFunASRRealtimeTranscription(config))
        return false;
    return containsChineseNumeralCharacter(transcript) || containsNumeralCandidate(transcript);
}

} // namespace talvenor
