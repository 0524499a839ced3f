/*
 * Writes false to the lab sub-feature keys, either in one store whose master switch is off or in
 * the standard and shared stores alike.
 */
#include "screens/main/LabFeatures.h"

#include "platform/PreferenceStore.h"
#include "screens/main/MainPreferenceKeys.h"

namespace talvenor {

namespace {

// Stores an explicit false even for a key that was never set, so later reads no longer depend on
// the reader's default.
void writeLabSubFeaturesOff(PreferenceStore &store)
{
    for (const char *key : {mainkeys::kLabsAutoExplainEnabled, mainkeys::kLabsEnableLocalAsr,
                            mainkeys::kLabsReplyAssistantEnabled, mainkeys::kLabsEnablePinyinInput})
        store.setValue(QLatin1String(key), false);
}

} // namespace

void resetLabFeaturesWhenLabsDisabled(PreferenceStore &store)
{
    if (store.value(QLatin1String(mainkeys::kLabsEnabled), false).toBool())
        return;
    writeLabSubFeaturesOff(store);
}

void disableLabSubFeatures(PreferenceStore &standard, PreferenceStore &shared)
{
    writeLabSubFeaturesOff(standard);
    // In the release build both are one store: once is enough.
    if (&shared != &standard)
        writeLabSubFeaturesOff(shared);
}

} // namespace talvenor
