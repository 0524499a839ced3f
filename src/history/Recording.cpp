/*
 * Derives a row's displayed text, its unfinished state and its time-ordered recognitions from
 * stored fields.
 */
#include "history/Recording.h"

#include <algorithm>

namespace talvenor {

bool Recording::isUnfinished() const
{
    return !originalText && !enhancedText && !userEditedText && !processingMode;
}

QString Recording::preferredText() const
{
    // Presence decides, not content: an edit to empty text still wins.
    if (userEditedText)
        return *userEditedText;
    if (enhancedText)
        return *enhancedText;
    if (originalText)
        return *originalText;
    return {};
}

QList<TranscriptionResult> Recording::sortedTranscriptionResults() const
{
    QList<TranscriptionResult> sorted = transcriptionResults;
    const auto timeOf = [](const TranscriptionResult &result) {
        // The smallest possible time puts undated results first; the stable sort keeps ties in
        // stored order.
        return result.createdAt.isValid() ? result.createdAt.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const TranscriptionResult &a, const TranscriptionResult &b) { return timeOf(a) < timeOf(b); });
    return sorted;
}

} // namespace talvenor
