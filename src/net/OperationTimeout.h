#pragma once

#include "net/NetworkRequestError.h"
#include "platform/Clock.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <concepts>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace talvenor {

// What a raced operation is given: the time-out each request it makes should use as its own,
// and the stop the race requests when the time-out wins. An operation that honours the stop
// ends soon after it; the race waits for that end before it reports the time-out.
struct TimedOperation {
    std::chrono::milliseconds requestTimeout;
    std::stop_token stop;
};

// The error of an operation that outlived its time-out: the URL-loading "timed out" (-1001).
NetworkRequestError operationTimedOutError();

namespace operationTimeout {

// The meeting point of one race and its two runners. Main thread. The race is resumed from the
// event loop, never inside the runner that decided it.
class Race {
public:
    enum class Winner { none, operation, sleeper };

    Winner winner() const { return m_winner; }
    bool hasOperationEnded() const { return m_hasOperationEnded; }
    std::stop_source &stop() { return m_stop; }

    void operationEnded();
    void sleeperEnded();

    // Suspends until `isDone` holds; re-checked after every change.
    auto until(std::function<bool()> isDone)
    {
        struct Awaiter {
            Race *race;
            std::function<bool()> isDone;
            bool await_ready() const { return isDone(); }
            void await_suspend(std::coroutine_handle<> handle)
            {
                race->m_waiter = handle;
                race->m_isDone = isDone;
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{this, std::move(isDone)};
    }

    // Keeps the race alive while a resumption is posted.
    void bindSelf(std::weak_ptr<Race> self) { m_self = std::move(self); }

private:
    void changed();

    Winner m_winner = Winner::none;
    bool m_hasOperationEnded = false;
    std::stop_source m_stop;
    std::coroutine_handle<> m_waiter;
    std::function<bool()> m_isDone;
    std::weak_ptr<Race> m_self;
};

// Runs the operation to its end and keeps its result. `operation` is a parameter, so the
// closure outlives the coroutine it starts.
template <typename Result>
QCoro::Task<> runOperation(std::shared_ptr<Race> race, std::shared_ptr<std::optional<Result>> result,
                           std::function<QCoro::Task<Result>(TimedOperation)> operation, TimedOperation timed)
{
    // Named, not temporaries of the co_await expression: GCC 12 may destroy those twice.
    QCoro::Task<Result> running = operation(std::move(timed));
    Result outcome = co_await std::move(running);
    *result = std::move(outcome);
    race->operationEnded();
}

} // namespace operationTimeout

// Bounds one asynchronous cloud operation by `seconds`: the operation and a sleeper of that
// length run side by side and whichever ends first decides. The operation's own result is
// returned when it ends first (its error included, unchanged); when the sleeper ends first the
// operation is asked to stop and, once it has ended, operationTimedOutError() is returned. The
// operation is told the same time-out for the requests it makes, so that the transport gives up
// at the same moment. A time-out of 0 lets the sleeper end at the next turn of the event loop.
// The caller cancels a race by cancelling the operation itself: its end decides.
//
// Main thread; the sleeper runs on `clock`. `seconds` is finite and not negative.
template <typename Result>
    requires std::constructible_from<Result, NetworkRequestError>
QCoro::Task<Result> runWithTimeout(Clock &clock, double seconds,
                                   std::function<QCoro::Task<Result>(TimedOperation)> operation)
{
    using operationTimeout::Race;
    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds));
    auto race = std::make_shared<Race>();
    race->bindSelf(race);
    auto result = std::make_shared<std::optional<Result>>();
    operationTimeout::runOperation<Result>(race, result, std::move(operation),
                                           TimedOperation{timeout, race->stop().get_token()});

    if (race->winner() == Race::Winner::none) {
        std::unique_ptr<ClockTimer> sleeper = clock.createTimer();
        QObject::connect(sleeper.get(), &ClockTimer::timedOut, sleeper.get(), [race] { race->sleeperEnded(); });
        sleeper->start(timeout);
        auto decided = race->until([&race] { return race->winner() != Race::Winner::none; });
        co_await decided;
        sleeper.reset(); // the losing sleeper stops without a word
    }
    if (race->winner() == Race::Winner::sleeper) {
        race->stop().request_stop();
        auto ended = race->until([&race] { return race->hasOperationEnded(); });
        co_await ended;
        co_return Result(operationTimedOutError());
    }
    co_return std::move(**result);
}

} // namespace talvenor
