#pragma once

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <utility>

namespace talvenor {

// One coroutine waits here until something changes. The waiter is resumed from the event loop
// (never inside the code that called wake()), and any number of wakes before it runs resume it
// once. The waiting code re-checks its condition after every resume.
//
// QCoro's signal awaiters are not used for this: a signal emitted twice before the waiter runs
// leaves a queued call to an awaiter that no longer exists.
class AsyncWakeup : public QObject {
public:
    auto wait()
    {
        struct Awaiter {
            AsyncWakeup *wakeup;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { wakeup->m_waiter = handle; }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

    void wake()
    {
        if (!m_waiter || m_isPosted)
            return;
        m_isPosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_isPosted = false;
                if (std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
                    waiter.resume();
            },
            Qt::QueuedConnection);
    }

private:
    std::coroutine_handle<> m_waiter;
    bool m_isPosted = false;
};

} // namespace talvenor
