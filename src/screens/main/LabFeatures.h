#pragma once

namespace talvenor {

class PreferenceStore;

// With the lab switch off (or never set) in `store`, turns its four lab features off too.
void resetLabFeaturesWhenLabsDisabled(PreferenceStore &store);
// Turns the four lab features off in the standard store and then in the shared one.
void disableLabSubFeatures(PreferenceStore &standard, PreferenceStore &shared);

} // namespace talvenor
