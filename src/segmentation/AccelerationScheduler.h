#pragma once

#include "platform/Clock.h"
#include "segmentation/AccelerationConfiguration.h"

#include <QHash>
#include <QObject>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <vector>

namespace talvenor {

class CancellationFlag;

enum class AccelerationWorkKind { asr, postprocessing };

// The one admission gate of every cloud request: segment transcriptions and post-processing.
// A request waits in acquire() until it is admitted and gives its slot back with release().
// Admission respects a total limit, a limit per kind, the order in which recordings registered
// (later ones only up to `lookahead`, or not at all without cross-recording), a preference for a
// recording's last segment, and a pause that every rate-limited request extends for all.
//
// The limits come from the configuration of the session that registered while the scheduler was
// idle, and hold for everybody until it is idle again (no registrations, nothing active).
//
// Main thread only. A waiting acquire() is always resumed from the event loop, never inside the
// release(), unregister() or pause timer that admitted or failed it.
class AccelerationScheduler : public QObject {
    Q_OBJECT
public:
    enum class Admission { admitted, cancelled };

    // The longest a rate-limit reply may stop all requests (the editor's bound of the longest
    // back-off), whatever the server asks for.
    static constexpr std::chrono::seconds kMaximumPause{120};

    explicit AccelerationScheduler(Clock &clock, QObject *parent = nullptr);
    ~AccelerationScheduler() override;

    // The session's configuration with the batch's scheduling limits written in and tail
    // preference added when the batch has it. Admits nobody.
    AccelerationConfiguration registerSession(const QUuid &sessionId, const AccelerationConfiguration &configuration);
    // Fails the session's waiting requests; its active ones keep their slots until released.
    void unregisterSession(const QUuid &sessionId);

    // Waits for a slot. Cancelled when `cancellation` (may be null) fires first, when the session
    // is not registered, or when it unregisters while the request waits. `requestId` must be
    // unique among waiting and active requests.
    QCoro::Task<Admission> acquire(QUuid requestId, QUuid sessionId, AccelerationWorkKind kind, bool isTail,
                                   bool prefersTail, std::shared_ptr<CancellationFlag> cancellation = {});
    // Frees an admitted request's slot; an unknown id changes nothing.
    void release(const QUuid &requestId);
    // Stops admission for `delaySeconds` from now, never shortening a longer pause and never
    // longer than kMaximumPause. NaN counts as no pause.
    void pause(double delaySeconds);

    // Returns once no pause holds admission back, however often it is extended meanwhile: true,
    // or false when `cancellation` (may be null) fired first. For a request that queues for no
    // slot (it belongs to no registered session) but must still wait out the others' pauses.
    QCoro::Task<bool> waitOutPause(std::shared_ptr<CancellationFlag> cancellation);

    bool isPaused() const { return m_clock.monotonicNow() < m_pausedUntil; }
    std::size_t waitingCount() const { return m_waiting.size(); }
    std::size_t activeCount() const { return m_active.size(); }

private:
    struct PendingAdmission; // shared by a suspended acquire() and the scheduler
    struct Registration {
        QUuid sessionId;
        bool crossRecording;
    };
    struct Waiter {
        QUuid id;
        QUuid sessionId;
        AccelerationWorkKind kind;
        bool isTail;
        bool prefersTail;
        std::shared_ptr<PendingAdmission> pending;
    };

    void enqueueWaiter(Waiter waiter);
    void cancelWaiter(const QUuid &requestId);
    void admitWaiters();
    bool isAdmissible(const Waiter &waiter) const;
    bool hasTailPriority(const Waiter &waiter) const;
    std::size_t registrationIndex(const QUuid &sessionId) const; // registrations.size() when absent
    std::size_t activeCount(AccelerationWorkKind kind) const;
    bool isIdle() const { return m_registrations.empty() && m_active.empty(); }
    void dropBatchWhenIdle();
    // Resumes the suspended acquire() from the event loop.
    static void resume(const std::shared_ptr<PendingAdmission> &pending, Admission admission);

    Clock &m_clock;
    std::vector<Registration> m_registrations;
    std::vector<Waiter> m_waiting;
    QHash<QUuid, AccelerationWorkKind> m_active;
    std::optional<AccelerationConfiguration> m_batch;
    MonotonicTime m_pausedUntil{};
    std::unique_ptr<ClockTimer> m_cooldown;
};

} // namespace talvenor
