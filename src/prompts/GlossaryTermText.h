#pragma once

#include <QString>
#include <QStringList>

// The parts of term handling that need ICU: user-perceived characters and the text order.
namespace talvenor::glossaryTermText {

// User-perceived characters (extended grapheme clusters).
qsizetype graphemeCount(const QString &text);
// The first user-perceived character; empty for the empty text.
QString firstGrapheme(const QString &text);
// Code point order of the canonical composed forms, the first difference deciding and a proper
// prefix first; negative, zero or positive.
int compare(const QString &a, const QString &b);

} // namespace talvenor::glossaryTermText
