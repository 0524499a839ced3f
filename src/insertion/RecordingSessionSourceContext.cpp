/*
 * Tells whether nothing at all was observed; an observed empty string counts as observed.
 */
#include "insertion/RecordingSessionSourceContext.h"

namespace talvenor {

bool RecordingSessionSourceContext::isEmpty() const
{
    return !appName && !bundleID && !windowTitle && !documentPath;
}

} // namespace talvenor
