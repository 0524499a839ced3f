#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace talvenor {

// A cancellation that a request watches: cancelling aborts its pending network call. Linked
// flags follow their parent, so a stream's producer stops both when its consumer goes away and
// when the caller's own request is cancelled. Main thread.
class CancellationFlag : public QObject {
    Q_OBJECT
public:
    bool isCancelled() const { return m_isCancelled; }
    void cancel();

    // A new flag that is cancelled with `parent` (when given) and can be cancelled on its own.
    // It keeps `parent` alive, so a chain of links holds as long as its last flag is in use.
    static std::shared_ptr<CancellationFlag> linkedTo(const std::shared_ptr<CancellationFlag> &parent);

Q_SIGNALS:
    void cancelled();

private:
    bool m_isCancelled = false;
    std::shared_ptr<CancellationFlag> m_parent;
};

// What the calling task carries into every request: the request scheduler's time-out override
// (absent outside a scheduled request) and the caller's cancellation. A stream's producer
// inherits the context of the call that opened the stream.
struct RequestContext {
    static constexpr std::chrono::seconds kDefaultTimeout{60};

    std::optional<std::chrono::milliseconds> timeoutOverride;
    std::shared_ptr<CancellationFlag> cancellation;

    std::chrono::milliseconds timeout() const { return timeoutOverride.value_or(kDefaultTimeout); }
    bool isCancelled() const { return cancellation && cancellation->isCancelled(); }
};

class Clock;

// Waits `delay` on `clock`; false when `cancellation` (may be null) came first.
QCoro::Task<bool> sleepFor(Clock &clock, std::chrono::milliseconds delay, std::shared_ptr<CancellationFlag> cancellation);

} // namespace talvenor
