#pragma once

namespace talvenor::providerPreferenceKeys {

// The provider configuration's JSON (API keys never included).
inline constexpr auto kMultimodalConfig = "Talvenor.multimodalConfig";
// A stored configuration that could not be read, copied here unchanged before a default
// replaces it; API keys in the clear are removed from the copy once the keys are in the keychain.
inline constexpr auto kUnreadableMultimodalConfig = "Talvenor.unreadableMultimodalConfig";
// Where older versions kept it; its older forms can hold an API key in the clear.
inline constexpr auto kLegacyMultimodalConfig = "multimodalConfig";
// Whether the user accepted the managed service's privacy notice.
inline constexpr auto kManagedPrivacyAccepted = "Talvenor.managedPrivacyAccepted";

} // namespace talvenor::providerPreferenceKeys
