/*
 * A state machine whose stage remembers how far a press cycle has got, while the caller's phase
 * corrects it when the recording went another way. In toggle mode, with the recording active by
 * the first release, down gives start, up arms, the second down gives nothing yet, and its up
 * gives stopAndTranscribe.
 */
#include "hotkey/RecordingHotkeyTriggerReducer.h"

namespace talvenor {

using Event = RecordingHotkeyPhysicalEvent;
using Phase = RecordingHotkeyRecordingPhase;
using Action = RecordingHotkeyAction;

RecordingHotkeyAction RecordingHotkeyTriggerReducer::endCycle(Action action, Phase phase)
{
    // A cycle whose start never took hold ends without an action.
    m_state = {};
    return phase == Phase::idle ? Action::none : action;
}

RecordingHotkeyAction RecordingHotkeyTriggerReducer::reduce(Event event, RecordingHotkeyInteractionMode mode,
                                                            RecordingHotkeyKind kind, Phase phase)
{
    if (m_state.stage == Stage::idle) {
        if (event != Event::down)
            return Action::none;
        // The mode is consulted only when leaving idle, so changing it while the key is held does
        // not alter what the release does.
        m_state.stage = mode == RecordingHotkeyInteractionMode::hold ? Stage::holding
                                                                     : Stage::toggleAwaitingInitialRelease;
        return Action::start;
    }

    if (event == Event::usedAsModifier) {
        // A combination stays a combination whatever else is pressed; Fn and a lone modifier
        // used with another key mean the user was typing a shortcut, not dictating.
        if (kind == RecordingHotkeyKind::combination)
            return Action::none;
        return endCycle(Action::cancel, phase);
    }

    switch (m_state.stage) {
    case Stage::idle:
        break;
    case Stage::holding:
        if (event == Event::up)
            return endCycle(Action::stopAndTranscribe, phase);
        return Action::none;
    case Stage::toggleAwaitingInitialRelease:
        if (event == Event::up)
            m_state.stage = phase == Phase::idle ? Stage::idle : Stage::toggleArmed;
        return Action::none;
    case Stage::toggleArmed:
        if (event != Event::down)
            return Action::none;
        switch (phase) {
        case Phase::idle:
            m_state.stage = Stage::toggleAwaitingInitialRelease;
            return Action::start;
        case Phase::starting:
            // The choice is fixed at the press: a recording that becomes active before the release
            // is still cancelled.
            m_state = {Stage::toggleAwaitingCompletion, PendingToggleCompletion::cancel};
            return Action::none;
        case Phase::active:
            // Waiting for the release lets usedAsModifier still turn the stop into a cancel when
            // the press becomes part of a shortcut.
            m_state = {Stage::toggleAwaitingCompletion, PendingToggleCompletion::stop};
            return Action::none;
        }
        break;
    case Stage::toggleAwaitingCompletion:
        if (event != Event::up)
            return Action::none;
        if (m_state.pending == PendingToggleCompletion::cancel) {
            m_state = {};
            return Action::cancel;
        }
        return endCycle(Action::stopAndTranscribe, phase);
    }
    return Action::none;
}

} // namespace talvenor
