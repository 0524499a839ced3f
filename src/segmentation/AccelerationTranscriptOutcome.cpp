#include "segmentation/AccelerationTranscriptOutcome.h"

namespace talvenor {

namespace {

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

AccelerationTranscriptOutcome AccelerationTranscriptOutcome::fromText(const QString &text)
{
    if (isBlank(text))
        return noSpeech();
    return {Kind::text, text};
}

namespace accelerationTranscript {

QString joined(const QString &piece, const QString &base)
{
    const QString trimmed = piece.trimmed();
    if (trimmed.isEmpty())
        return base;
    // Scalars, not UTF-16 units: a base ending in a surrogate pair is not ASCII either way.
    const char32_t last = base.isEmpty() ? 0 : base.back().unicode();
    const char32_t first = trimmed.front().unicode();
    const bool isSpaced = !base.isEmpty() && last < 128 && first < 128 && !QChar(first).isPunct();
    return isSpaced ? base + QLatin1Char(' ') + trimmed : base + trimmed;
}

QString joined(const QStringList &pieces)
{
    QString text;
    for (const QString &piece : pieces)
        text = joined(piece, text);
    return text;
}

} // namespace accelerationTranscript
} // namespace talvenor
