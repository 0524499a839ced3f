#pragma once

// Every preference key of the audio area.
namespace talvenor::audioSettingsKeys {

inline constexpr auto kSelectedAudioInputDeviceId = "Talvenor.selectedAudioInputDeviceId";
inline constexpr auto kPreferredAudioInputDeviceId = "Talvenor.preferredAudioInputDeviceId";
inline constexpr auto kPreferredAudioInputDeviceName = "Talvenor.preferredAudioInputDeviceName";
inline constexpr auto kPreferredAudioInputDeviceManufacturer = "Talvenor.preferredAudioInputDeviceManufacturer";
inline constexpr auto kPreferredAudioInputDeviceModelID = "Talvenor.preferredAudioInputDeviceModelID";
inline constexpr auto kSuppressPreferredDeviceOfflineReminder = "Talvenor.suppressPreferredDeviceOfflineReminder";
inline constexpr auto kShowMicrophoneIndicator = "Talvenor.showMicrophoneIndicator";
// The older, inverted form of the reminder switch: "look at the preferred microphone at start-up".
inline constexpr auto kLegacyCheckPreferredDeviceOnStartup = "Talvenor.checkPreferredDeviceOnStartup";
inline constexpr auto kWhisperModeEnabled = "Talvenor.whisperModeEnabled";

} // namespace talvenor::audioSettingsKeys
