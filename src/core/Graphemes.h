#pragma once

#include <QString>

// Characters as a reader counts them: extended grapheme clusters, so an emoji with its modifiers
// or a letter with combining marks is one.
namespace talvenor::graphemes {

qsizetype count(const QString &text);
// The first `count` characters of `text` (all of it when shorter).
QString prefix(const QString &text, qsizetype count);

} // namespace talvenor::graphemes
