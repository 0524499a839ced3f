#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace talvenor {

// Where a term is filed in the alphabetical glossary, and the key that orders it there.
struct GlossaryIndexKey {
    QString letter; // "A" to "Z", or "#"
    QString key;

    friend bool operator==(const GlossaryIndexKey &, const GlossaryIndexKey &) = default;
};

// One letter of the alphabetical glossary and the positions of its terms, in display order.
//
// A term is filed under a letter when it starts with a Latin or Han character and its folded
// form (transliterated to Latin, diacritics removed, lower-cased) starts with a to z; Han text
// folds to its pinyin. Everything else goes under "#", ordered by the term lower-cased. Groups
// run A to Z with "#" last; within a group keys compare by code point, then stored position.
struct GlossaryLetterGroup {
    QString letter;
    QList<int> indices;

    friend bool operator==(const GlossaryLetterGroup &, const GlossaryLetterGroup &) = default;

    static GlossaryIndexKey indexKey(const QString &term);
    // Every position of `terms` in exactly one group; no group is empty.
    static QList<GlossaryLetterGroup> groups(const QStringList &terms);
};

} // namespace talvenor
