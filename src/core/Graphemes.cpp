/*
 * Counts and cuts text at grapheme boundaries, which the finder reports as UTF-16 offsets.
 */
#include "core/Graphemes.h"

#include <QTextBoundaryFinder>

namespace talvenor::graphemes {

qsizetype count(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Starting from 0, each step ends one cluster; empty text has no step and counts 0.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString prefix(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        end = next;
    }
    // For "e" plus a combining accent plus "x", a count of 1 keeps two code units. Zero or less
    // gives empty text.
    return text.left(end);
}

} // namespace talvenor::graphemes
