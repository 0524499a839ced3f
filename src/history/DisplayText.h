#pragma once

#include <QString>

namespace talvenor::displayText {

// Characters as a reader counts them: extended grapheme clusters, so an emoji or a letter
// with combining marks is one.
qsizetype characterCount(const QString &text);
// The first `count` characters of `text` (all of it when shorter).
QString firstCharacters(const QString &text, qsizetype count);
// A row's title: the first 50 characters of its display text.
QString title(const QString &text);

} // namespace talvenor::displayText
