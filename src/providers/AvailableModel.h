#pragma once

#include "providers/MultimodalModel.h"

namespace talvenor {

// An item of the model pickers: a model together with the provider that serves it.
struct AvailableModel {
    MultimodalProvider provider = MultimodalProvider::gemini;
    MultimodalModel model;

    // "<provider raw value>:<model id>", e.g. "dashscope:qwen3.5-omni-flash".
    QString id() const;
    // "<provider display name> - <model display name>".
    QString label() const;

    friend bool operator==(const AvailableModel &, const AvailableModel &) = default;
};

size_t qHash(const AvailableModel &model, size_t seed = 0);

} // namespace talvenor
