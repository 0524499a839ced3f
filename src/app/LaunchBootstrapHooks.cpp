/*
 * Gathers two structured preference defaults and two callbacks into one hooks value; the stored
 * preferences themselves are touched only when somebody calls the functions it carries.
 */
#include "app/LaunchBootstrapHooks.h"

#include "prompts/PromptConfigurationCoding.h"
#include "prompts/PromptPreferenceKeys.h"
#include "providers/LegacyConfigScrubber.h"
#include "providers/MultimodalConfigCoding.h"
#include "providers/ProviderPreferenceKeys.h"
#include "screens/main/LabFeatures.h"
#include "theme/ThemeStore.h"

namespace talvenor {

PreferenceBootstrapHooks launchBootstrapHooks(bool isManagedServiceOffered)
{
    // Each entry pairs a preference key with a second key for an unreadable value, a readability
    // test and a function that encodes the default.
    PreferenceBootstrapHooks hooks;
    // In this order: the prompt configuration, then the provider configuration.
    hooks.structuredDefaults.append(StructuredPreferenceDefault{
        .key = QString::fromLatin1(promptPreferenceKeys::kPromptConfiguration),
        .unreadableCopyKey = QString::fromLatin1(promptPreferenceKeys::kUnreadablePromptConfiguration),
        .isReadable = [](const QByteArray &stored) { return PromptConfigurationCoding::isReadable(stored); },
        .keptAsideForm = {},
        .encodedDefault = &PromptConfigurationCoding::installationDefaultData});
    // This entry supplies a function for `keptAsideForm`, where the prompt entry leaves it empty.
    hooks.structuredDefaults.append(StructuredPreferenceDefault{
        .key = QString::fromLatin1(providerPreferenceKeys::kMultimodalConfig),
        .unreadableCopyKey = QString::fromLatin1(providerPreferenceKeys::kUnreadableMultimodalConfig),
        .isReadable = &MultimodalConfigCoding::isDecodable,
        .keptAsideForm = &LegacyConfigScrubber::withoutPlaintextKeys,
        .encodedDefault = [isManagedServiceOffered] {
            // The flag is captured by value, so the function can still be called after
            // launchBootstrapHooks has returned.
            if (isManagedServiceOffered)
                return MultimodalConfigCoding::encode(MultimodalConfig::installationDefault());
            // Starts from the same installation default and changes the transcription route alone,
            // so other fields stay equal in both cases.
            MultimodalConfig switchedOff = MultimodalConfig::installationDefault();
            switchedOff.transcriptionRoute = TranscriptionRoute::disabled;
            return MultimodalConfigCoding::encode(switchedOff);
        }});
    hooks.resetLabFeaturesWhenLabsDisabled = &resetLabFeaturesWhenLabsDisabled;
    hooks.migrateThemeSelection = &ThemeStore::migrateSelection;
    return hooks;
}

} // namespace talvenor
