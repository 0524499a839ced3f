#pragma once

class QSessionManager;

namespace talvenor {

class HistoryStore;
class RecordingSessionCoordinator;

// Before the user's quit while the history holds dictations whose text or recording is in
// memory only (the disk had no room for them): says so, and offers to wait for room (the quit
// is cancelled; they are saved once there is room), to save them into a folder the user
// chooses and quit, or to quit and lose them. Asks nothing when nothing would be lost.
// When the program is ended from outside (a termination signal, the end of the session), a take
// still being spoken ends first as at its key-up, so it is kept with the others.
class UnsavedTakesQuitGuard {
public:
    UnsavedTakesQuitGuard(HistoryStore &history, RecordingSessionCoordinator &recording);

    enum class Answer {
        nothingToLose, // nothing asked
        quit,          // saved elsewhere or given up: no further question is needed
        stay,
    };
    Answer ask();
    // The session ends (a logout): the take being spoken ends and is kept; then asks the same
    // when the session manager lets us, and a Wait keeps the session; when it does not, what only
    // memory holds is set aside for the next start.
    void handleSessionEnding(QSessionManager &manager);
    // The program is ended without a chance to ask (a termination signal): the take being
    // spoken ends and is kept, and what only memory holds is set aside for the next start.
    // Returns once all of it is written.
    void handleUnaskedEnd();

private:
    HistoryStore &m_history;
    RecordingSessionCoordinator &m_recording;
};

} // namespace talvenor
