/*
 * Cleans lists of terms and measures them in Unicode scalars. Choosing terms and measuring them
 * both start from normalizedTerms, so they agree on what counts as a duplicate or a blank.
 */
#include "transports/FunASRContextTerms.h"

#include <QSet>

namespace talvenor::funASRContextTerms {

QString canonical(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

QStringList normalizedTerms(const QStringList &terms)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString &term : terms) {
        const QString trimmed = term.trimmed();
        if (trimmed.isEmpty())
            continue;
        // The key serves comparison only; the first spelling is kept as it was written.
        const QString key = canonical(trimmed);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.append(trimmed);
    }
    return result;
}

qsizetype scalarCount(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips the second half of a valid pair; a lone surrogate counts as one.
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
            ++count;
    }
    return count;
}

QStringList realtimeContextTerms(const QStringList &terms)
{
    QStringList taken;
    qsizetype total = 0;
    for (const QString &term : normalizedTerms(terms)) {
        // Counts the separator too: at 398, a one-scalar term makes 400 and fits, a two-scalar
        // term makes 401 and is skipped.
        const qsizetype candidate = total + (taken.isEmpty() ? 0 : 1) + scalarCount(term);
        if (candidate > kContextLimit)
            continue;
        taken.append(term);
        total = candidate;
    }
    return taken;
}

qsizetype joinedTermLength(const QStringList &terms)
{
    const QStringList normalized = normalizedTerms(terms);
    if (normalized.isEmpty())
        return 0;
    qsizetype total = normalized.size() - 1;
    for (const QString &term : normalized)
        total += scalarCount(term);
    return total;
}

} // namespace talvenor::funASRContextTerms
