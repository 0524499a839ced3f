#pragma once

#include "audio/AudioInputRouteRecords.h"

#include <QString>

#include <optional>

namespace talvenor {

// The preferred microphone as stored, with the route the chooser would take for it alone at
// that moment; no selection when the preferred microphone is not usable.
struct OnboardingInputRouteSnapshot {
    QString preferredDeviceID;
    std::optional<AudioInputRouteSelection> selection;

    bool hasRoute() const { return selection.has_value(); }

    // Equal identifiers, and selections both absent or both present and equal field by field.
    friend bool operator==(const OnboardingInputRouteSnapshot &, const OnboardingInputRouteSnapshot &) = default;
};

} // namespace talvenor
