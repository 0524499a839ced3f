#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

namespace talvenor {

// The handle of a detached main-thread task that others cancel or wait for: the task marks its
// run with begin() and end(), checks isCancelled() after each suspension, and may wake early from
// a wait when cancelRequested() fires. Whoever holds the handle can cancel the run or await its
// end. One run at a time; a new begin() starts a fresh, uncancelled run. Main thread only.
class SessionTaskHandle final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isRunning() const { return m_isRunning; }
    bool isCancelled() const { return m_isCancelled; }

    void begin();
    void end();
    // Asks the running task to end at its next step; nothing when none runs.
    void cancel();
    // Completes at once when no run is under way, else when the run ends.
    QCoro::Task<> finished();

Q_SIGNALS:
    void cancelRequested();
    void ended();

private:
    bool m_isRunning = false;
    bool m_isCancelled = false;
};

} // namespace talvenor
