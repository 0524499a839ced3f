/*
 * Stores the state before signalling it, so a directly connected slot that calls state() already
 * reads the new value.
 */
#include "session/RecordingSessionCoordinator.h"

namespace talvenor {

void RecordingSessionCoordinator::setState(const AppState &state)
{
    m_state = state;
    Q_EMIT stateChanged(m_state);
}

void RecordingSessionCoordinator::leaveShownResult()
{
    if (m_state.kind == AppState::Kind::showingResult)
        setState(AppState::idle());
}

} // namespace talvenor
