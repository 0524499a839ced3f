#pragma once

namespace talvenor {

// Why a press of the hotkey started no capture, where the user is to learn why.
enum class StartRefusal {
    // More takes wait for processing than may queue up.
    queueFull,
    // No speech service is set up.
    noSpeechRoute,
    // The speech service is switched off.
    speechRouteDisabled,
};

} // namespace talvenor
