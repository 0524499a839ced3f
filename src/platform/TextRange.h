#pragma once

#include <QtGlobal>

namespace talvenor {

// A (location, length) span of a text field's content, counted in UTF-16 code units whatever
// unit the field's toolkit uses on the accessibility bus.
struct TextRange {
    qint64 location = 0;
    qint64 length = 0;

    qint64 end() const { return location + length; }
    bool operator==(const TextRange &) const = default;
};

} // namespace talvenor
