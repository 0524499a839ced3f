#pragma once

#include "hotkey/RecordingHotkeyTypes.h"

namespace talvenor {

// Turns each physical hotkey event into at most one action, by interaction mode. A value with
// no side effects: the caller performs the action and says where the recording actually is,
// so presses during a refused, failed or still running start resolve correctly.
class RecordingHotkeyTriggerReducer {
public:
    enum class PendingToggleCompletion { stop, cancel };

    enum class Stage {
        idle,
        holding,                      // hold mode: the starting press is held
        toggleAwaitingInitialRelease, // toggle mode: the starting press is still held
        toggleArmed,                  // toggle mode: recording runs; the next press ends it
        toggleAwaitingCompletion,     // toggle mode: the ending press is held; its release completes
    };

    struct State {
        Stage stage = Stage::idle;
        PendingToggleCompletion pending = PendingToggleCompletion::stop; // toggleAwaitingCompletion only

        bool operator==(const State &other) const
        {
            return stage == other.stage && (stage != Stage::toggleAwaitingCompletion || pending == other.pending);
        }
    };

    RecordingHotkeyAction reduce(RecordingHotkeyPhysicalEvent event, RecordingHotkeyInteractionMode mode,
                                 RecordingHotkeyKind kind, RecordingHotkeyRecordingPhase phase);

    State state() const { return m_state; }

private:
    RecordingHotkeyAction endCycle(RecordingHotkeyAction action, RecordingHotkeyRecordingPhase phase);

    State m_state;
};

} // namespace talvenor
