#pragma once

class QSessionManager;

namespace talvenor {

class HistoryStore;

// Before the user's quit while the history holds dictations whose text or recording is in
// memory only (the disk had no room for them): says so, and offers to wait for room (the quit
// is cancelled; they are saved once there is room), to save them into a folder the user
// chooses and quit, or to quit and lose them. Asks nothing when nothing would be lost.
class UnsavedTakesQuitGuard {
public:
    explicit UnsavedTakesQuitGuard(HistoryStore &history);

    enum class Answer {
        nothingToLose, // nothing asked
        quit,          // saved elsewhere or given up: no further question is needed
        stay,
    };
    Answer ask();
    // The session ends (a logout): asks the same when the session manager lets us, and a Wait
    // keeps the session; when it does not, the takes are set aside for the next start.
    void handleSessionEnding(QSessionManager &manager);

private:
    HistoryStore &m_history;
};

} // namespace talvenor
