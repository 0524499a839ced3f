#pragma once

#include <QString>

namespace talvenor::textTrimming {

// The configuration queries use two different trims on purpose:
// trimmed: both ends stripped of white space and line breaks (QString::trimmed);
// trimmedOfSpaces: both ends stripped of white space other than line breaks (spaces, tabs,
// and the other space separators), so a model id of line breaks counts as non-blank.
inline QString trimmed(const QString &text) { return text.trimmed(); }
QString trimmedOfSpaces(const QString &text);

} // namespace talvenor::textTrimming
