#pragma once

#include "platform/TextRange.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace talvenor {

// The spans of a transcript that hold one of the user's glossary terms, which numeral
// normalisation must leave exactly as written. A term matches case-insensitively wherever it is
// not glued to an ASCII letter, digit or underscore ('iOS' in 'IOS 18', not in 'biosphere');
// other scripts do not block a match ('三星' in '我的三星手机').
//
// Built from the plain term strings (the glossary in stored order; duplicates and empty terms
// are ignored), it compiles one pattern per distinct term once, so a caller that keeps it pays
// for compiling only when the glossary changes. Immutable after construction: one instance may
// be shared between threads.
class GlossaryProtection
{
public:
    explicit GlossaryProtection(const QStringList &terms = {});

    // Every match of every term, merged.
    QList<TextRange> protectedRanges(const QString &text) const;
    // protectedRanges, each widened over the Chinese numerals (and "点") it begins or ends with,
    // so that a term such as '三星' in '五十三星' shields the whole numeral run it is glued to.
    QList<TextRange> protectedRangesWithNumeralRuns(const QString &text) const;

    // Sorted by location; overlapping or touching ranges united.
    static QList<TextRange> mergeRanges(QList<TextRange> ranges);

private:
    QList<QRegularExpression> m_patterns;
};

} // namespace talvenor
