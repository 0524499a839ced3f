#pragma once

// Every preference key of the context memory (all in the shared store). They carry no product
// prefix: older versions stored them so, and the launch migration carries them over as they are.
namespace talvenor::contextPreferenceKeys {

// Dictations counted since the snapshot counters were last reset (64-bit integer).
inline constexpr auto kUtteranceCount = "contextProfile.utteranceCount";
// Their characters, as a reader counts them (64-bit integer).
inline constexpr auto kCharCount = "contextProfile.charCount";
// When the last snapshot was made; written, never read.
inline constexpr auto kLastSnapshotDate = "contextProfile.lastSnapshotDate";
// When the last profile was made; decides when the next one is due.
inline constexpr auto kLastProfileDate = "contextProfile.lastProfileDate";

} // namespace talvenor::contextPreferenceKeys
