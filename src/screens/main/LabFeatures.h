#pragma once

namespace talvenor {

class PreferenceStore;

// With the lab switch off (or never set) in `store`, turns its four lab features off too.
void resetLabFeaturesWhenLabsDisabled(PreferenceStore &store);

} // namespace talvenor
