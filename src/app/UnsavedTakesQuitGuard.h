#pragma once

namespace talvenor {

class HistoryStore;

// Before the user's quit while the history holds dictations whose text or recording is in
// memory only (the disk had no room for them): says so, and offers to wait for room (the quit
// is cancelled; they are saved once there is room), to save them into a folder the user
// chooses and quit, or to quit and lose them. Asks nothing when nothing would be lost.
class UnsavedTakesQuitGuard {
public:
    explicit UnsavedTakesQuitGuard(HistoryStore &history);

    // True: the quit may go ahead.
    bool allowsQuit();

private:
    HistoryStore &m_history;
};

} // namespace talvenor
