/*
 * Writes the preferences one by one into the launched program's shared file, stopping at the first
 * write that fails.
 */
#include "support/SettledUser.h"

#include "core/LanguageManager.h"
#include "platform/PreferenceStore.h"
#include "support/LaunchedProgram.h"

namespace talvenor::testing {

bool settleUserInEnglish(const QList<PreferenceWrite> &alsoSet)
{
    PreferenceStore shared(LaunchedProgram::sharedPreferencesPath());
    bool written = shared.setValue(QStringLiteral("Talvenor.onboardingCompletedV2"), true)
        && shared.setValue(QStringLiteral("Talvenor.startHidden"), true)
        && shared.setValue(QStringLiteral("Talvenor.showWarmupSuccessHint"), false);
    for (const PreferenceWrite &write : alsoSet)
        written = written && shared.setValue(write.key, write.value);
    // Written last, so English wins even when `alsoSet` holds the language key; an entry there
    // does replace the fixed values set above.
    return written && shared.setValue(QString::fromLatin1(LanguageManager::kLanguageKey), QStringLiteral("en"));
}

} // namespace talvenor::testing
