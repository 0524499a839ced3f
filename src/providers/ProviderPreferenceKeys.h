#pragma once

namespace talvenor::providerPreferenceKeys {

// The provider configuration's JSON (API keys never included).
inline constexpr auto kMultimodalConfig = "Talvenor.multimodalConfig";
// Where older versions kept it; its older forms can hold an API key in the clear.
inline constexpr auto kLegacyMultimodalConfig = "multimodalConfig";
// Whether the user accepted the managed service's privacy notice.
inline constexpr auto kManagedPrivacyAccepted = "Talvenor.managedPrivacyAccepted";

} // namespace talvenor::providerPreferenceKeys
