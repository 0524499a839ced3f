/*
 * Finds text by comparing NFC forms and accepting a hit only if both its ends fall on grapheme
 * boundaries.
 */
#include "postprocess/CanonicalTextSearch.h"

namespace talvenor {

// m_characters reads the already composed m_text, so m_text must stay declared before it.
CanonicalTextSearch::CanonicalTextSearch(const QString &text)
    : m_text(text.normalized(QString::NormalizationForm_C))
    , m_characters(QTextBoundaryFinder::Grapheme, m_text)
{
}

// Moves the shared finder, which is why even const searches cannot run concurrently.
bool CanonicalTextSearch::isCharacterBoundary(qsizetype position) const
{
    m_characters.setPosition(position);
    return m_characters.isAtBoundary();
}

std::optional<CanonicalTextSearch::Match> CanonicalTextSearch::find(const QString &needle,
                                                                    Qt::CaseSensitivity sensitivity) const
{
    const QString composed = needle.normalized(QString::NormalizationForm_C);
    if (composed.isEmpty())
        return std::nullopt;
    for (qsizetype from = 0;;) {
        const qsizetype start = m_text.indexOf(composed, from, sensitivity);
        if (start < 0)
            return std::nullopt;
        // With "q" followed by U+0303, which has no composed form, "q" is found at 0 but ends at
        // 1, inside the character, so the search resumes at 1.
        if (isCharacterBoundary(start) && isCharacterBoundary(start + composed.size()))
            return Match{start, composed.size()};
        from = start + 1;
    }
}

bool CanonicalTextSearch::isEquivalent(const QString &a, const QString &b, Qt::CaseSensitivity sensitivity)
{
    return QString::compare(a.normalized(QString::NormalizationForm_C), b.normalized(QString::NormalizationForm_C),
                            sensitivity)
        == 0;
}

qsizetype CanonicalTextSearch::characterCount(const QString &text)
{
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // For "ab" this returns 1, 2, then -1, giving 2; empty text gives 0.
    while (boundaries.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace talvenor
