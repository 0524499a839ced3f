#pragma once

#include "providers/MultimodalConfig.h"

namespace talvenor {

// The configuration every text request of post-processing is sent with (enhancement, the voice
// commands, the reply drafts): the language role in the speech slot when one is configured, the
// language role's API key, and the custom model id trimmed of white space and line breaks. The
// capability check reads the id trimmed that way, so the id sent must be the same one: a typed
// " foo " goes out as "foo", and an id of line breaks alone gives way to the selected id.
MultimodalConfig languageRequestConfig(const MultimodalConfig &config);

} // namespace talvenor
