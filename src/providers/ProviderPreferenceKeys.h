#pragma once

namespace talvenor::providerPreferenceKeys {

// The provider configuration's JSON (API keys never included).
inline constexpr auto kMultimodalConfig = "Talvenor.multimodalConfig";
// Where older versions kept it; its older forms can hold an API key in the clear.
inline constexpr auto kLegacyMultimodalConfig = "multimodalConfig";

} // namespace talvenor::providerPreferenceKeys
