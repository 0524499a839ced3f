#include "screens/main/LabFeatures.h"

#include "platform/PreferenceStore.h"
#include "screens/main/MainPreferenceKeys.h"

namespace talvenor {

void resetLabFeaturesWhenLabsDisabled(PreferenceStore &store)
{
    if (store.value(QLatin1String(mainkeys::kLabsEnabled), false).toBool())
        return;
    for (const char *key : {mainkeys::kLabsAutoExplainEnabled, mainkeys::kLabsEnableLocalAsr,
                            mainkeys::kLabsReplyAssistantEnabled, mainkeys::kLabsEnablePinyinInput})
        store.setValue(QLatin1String(key), false);
}

} // namespace talvenor
