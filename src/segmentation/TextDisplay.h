#pragma once

#include "core/TextDisplayMode.h"

namespace talvenor {

class PreferenceStore;

// The stored display mode of the standard store. A missing or unknown value is derived once from
// the settings of earlier versions and written back; the older keys are left in place.
TextDisplayMode storedTextDisplayMode(PreferenceStore &standardStore);
// The stored frequency; anything but "aggressive" is normal. Never writes.
TextDisplayFrequency storedTextDisplayFrequency(const PreferenceStore &standardStore);

} // namespace talvenor
