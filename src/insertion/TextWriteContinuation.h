#pragma once

#include "insertion/TextWriteState.h"

#include <QString>

#include <optional>

namespace talvenor {

// The note an earlier write into a field leaves for the targets still waiting on that field.
struct TextWriteContinuation {
    quint64 sequence = 0;
    TextWriteState state = TextWriteState::idle;
    std::optional<qint64> foregroundGeneration;
    std::optional<QString> observedBody;
    bool operator==(const TextWriteContinuation &) const = default;
};

} // namespace talvenor
