#pragma once

// Every preference key segmentation reads or writes, all in the standard store.
namespace talvenor::segmentationkeys {

inline constexpr auto kTextDisplayMode = "Talvenor.textDisplayMode";
inline constexpr auto kTextDisplayFrequency = "Talvenor.textDisplayFrequency";

// Written by earlier versions, only read to derive the display mode.
inline constexpr auto kLegacyLiveTranscriptionEnabled = "Talvenor.liveTranscriptionEnabled";
inline constexpr auto kLegacyConcurrentAccelerationEnabled = "Talvenor.labsConcurrentAccelerationEnabled";

} // namespace talvenor::segmentationkeys
