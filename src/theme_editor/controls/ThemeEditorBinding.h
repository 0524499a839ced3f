#pragma once

#include <functional>

namespace talvenor {

// Where a control reads and writes its value: usually a field of the draft's definition, read
// fresh each time and written through the draft's setter.
template<typename T>
struct ThemeEditorBinding {
    std::function<T()> get;
    std::function<void(T)> set;
};

} // namespace talvenor
