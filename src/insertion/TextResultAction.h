#pragma once

namespace talvenor {

// What a result-panel action can do with a waiting text, best first.
enum class TextResultAction {
    writeback,     // write into the captured field
    copyAndReturn, // copy, then bring the target application back
    copyOnly,      // copy only
};

} // namespace talvenor
