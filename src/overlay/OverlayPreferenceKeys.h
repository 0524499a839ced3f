#pragma once

// Every preference key the recording capsule reads.
namespace talvenor::overlaykeys {

// How long the completed capsule stays, in whole seconds (3, 5 or 8). Standard store: the
// settings screen offers the choice there, and the capsule reads the same store.
inline constexpr auto kCompletedEditButtonDisplaySeconds = "Talvenor.completedEditButtonDisplaySeconds";

} // namespace talvenor::overlaykeys
