#pragma once

#include <QStringList>

namespace talvenor::funASRContextTerms {

// Most Unicode scalars of the context text the realtime recognition sends (the terms joined with
// line feeds). The glossary's capacity on the realtime route is measured against it.
inline constexpr qsizetype kContextLimit = 400;

// The canonical composed form (NFC): two terms are the same term when these are equal, with
// case and character width significant.
QString canonical(const QString &text);

// The terms in order, each trimmed of white space and line breaks, without blank terms and
// without a term equal (canonically equivalent, case-sensitive) to an earlier one.
QStringList normalizedTerms(const QStringList &terms);

// The normalised terms that fit the context limit, in order. A term that does not fit is
// skipped and the walk goes on, so a later shorter term may still be taken.
QStringList realtimeContextTerms(const QStringList &terms);

// Unicode scalars of the normalised terms joined with one separator (0 for no terms); the
// glossary's capacity rules count with it.
qsizetype joinedTermLength(const QStringList &terms);

// Unicode scalars of `text` (a surrogate pair counts once).
qsizetype scalarCount(const QString &text);

} // namespace talvenor::funASRContextTerms
