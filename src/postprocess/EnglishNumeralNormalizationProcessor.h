#pragma once

#include "platform/TextRange.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace talvenor {

// Writes runs of spelled-out English number words as digits, but only where a neighbouring word
// says what kind of number the run is: a unit or currency after it ('twenty percent' → '20
// percent'), a month beside it, "year", a code or reference word before it, or a clock word
// around it. A run without such a word stays as spoken ('I have twenty apples'), and so does any
// run that touches a protected range. Stateless: the tokenizer and word sets are built once and
// shared, so one processor may be used from any thread.
class EnglishNumeralNormalizationProcessor
{
public:
    struct Token {
        QString word;     // lower case, every "." removed ('P.M.' → "pm")
        TextRange range;  // UTF-16 code units of the normalised text
    };

    // `protectedRanges`: spans no replacement may intersect (sorted or not).
    QString normalize(const QString &text, const QList<TextRange> &protectedRanges) const;

    // An a.m./p.m. abbreviation, an ASCII word with at most one inner apostrophe, or a group of
    // digits; everything else lies between tokens.
    static QList<Token> tokenize(const QString &text);
    // Only white space and "-" (true for an empty gap).
    static bool isJoiningGap(QStringView gap);
};

} // namespace talvenor
