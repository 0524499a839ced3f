#pragma once

#include <QPointer>
#include <QUuid>

#include <map>
#include <memory>
#include <vector>

namespace talvenor {

class AccelerationSession;

// Every segmentation session still needed, by its id: the one of the capture in progress and
// those of queued sessions waiting for their transcript. Recording start enters a session;
// processing looks it up by the queued session's id and takes it out when done. Main thread.
class AccelerationSessionRegistry {
public:
    AccelerationSessionRegistry();
    ~AccelerationSessionRegistry();
    AccelerationSessionRegistry(const AccelerationSessionRegistry &) = delete;
    AccelerationSessionRegistry &operator=(const AccelerationSessionRegistry &) = delete;

    // Returns the session, now owned here.
    AccelerationSession &add(std::unique_ptr<AccelerationSession> session);
    // Null when no session has that id (never entered, or already taken out).
    AccelerationSession *find(const QUuid &id) const;
    // Takes the session out; it is deleted once control returns to the event loop, so a caller
    // still inside one of its calls is not left holding a freed session, or with the registry
    // when no event loop runs again first (the program's end).
    void remove(const QUuid &id);
    bool isEmpty() const { return m_sessions.empty(); }

private:
    std::map<QUuid, std::unique_ptr<AccelerationSession>> m_sessions;
    std::vector<QPointer<AccelerationSession>> m_removed; // deletion pending in the event loop
};

} // namespace talvenor
