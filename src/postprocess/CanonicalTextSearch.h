#pragma once

#include <QString>
#include <QTextBoundaryFinder>

#include <optional>

namespace talvenor {

// Searches text the way a reader compares it: canonically equivalent spellings are equal (a
// precomposed accented letter matches its decomposed form), and a match covers whole user-
// perceived characters, so a plain letter never matches the base of an accented one. No locale
// is involved; ignoring case folds letters without one. One thread at a time per object.
class CanonicalTextSearch {
public:
    struct Match {
        qsizetype start = 0;  // in text()
        qsizetype length = 0; // in text()
    };

    explicit CanonicalTextSearch(const QString &text);

    // The searched text in its composed (NFC) form; matches index into it.
    const QString &text() const { return m_text; }

    // The first occurrence of `needle`; nothing for an empty needle, which would otherwise be
    // found at the start of every text.
    std::optional<Match> find(const QString &needle, Qt::CaseSensitivity sensitivity) const;

    // Whether two texts are equal up to canonical equivalence (and case, when asked).
    static bool isEquivalent(const QString &a, const QString &b, Qt::CaseSensitivity sensitivity);
    // The number of user-perceived characters (grapheme clusters) of `text`.
    static qsizetype characterCount(const QString &text);

private:
    bool isCharacterBoundary(qsizetype position) const;

    QString m_text;
    mutable QTextBoundaryFinder m_characters; // grapheme boundaries of m_text
};

} // namespace talvenor
