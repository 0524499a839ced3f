#pragma once

namespace talvenor {

// How copying a result and going back to its application ended.
enum class CopyAndReturnOutcome {
    returned,               // text copied, application in front again, no selection asked for
    selectionRestored,      // as returned, and the inserted text is selected again
    selectionUnavailable,   // text copied and application in front, the inserted text not selected
    applicationUnavailable, // no target, or its application no longer runs; nothing copied
    copyFailed,             // the clipboard refused the text
    returnFailed,           // text copied, but the application did not come to the front
};

} // namespace talvenor
