#pragma once

#include "hotkey/RecordingHotkeyTypes.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace talvenor {

// The two instruction lines of a practice page for the hotkey's interaction mode: localised
// texts with the keycaps of the current hotkey between them.
struct OnboardingPracticeInstructionPolicy {
    // A text by its localisation key, or (no key) the place where the hotkey's keycaps go.
    struct Segment {
        std::optional<QString> textKey;

        static Segment text(QString key) { return {std::move(key)}; }
        static Segment hotkey() { return {}; }
        bool isHotkey() const { return !textKey; }
        bool operator==(const Segment &) const = default;
    };
    using Line = std::vector<Segment>;

    RecordingHotkeyInteractionMode mode = RecordingHotkeyInteractionMode::hold;

    std::array<Line, 2> instruction() const;
};

} // namespace talvenor
