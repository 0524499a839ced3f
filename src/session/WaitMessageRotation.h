#pragma once

#include <QString>

#include <QtGlobal>

#include <array>
#include <optional>

namespace talvenor {

// Which of the eight waiting messages the transcribing capsule shows while a session waits on
// the language model, and when it changes. The first message comes 5 s after the capture was
// queued, then a new one every 3 s. Messages run in cycles of eight: each cycle shows every
// message once, in an order of its own drawn from the session's seed, and no message is shown
// twice in a row, also across a cycle boundary. Times are seconds of system uptime.
class WaitMessageRotation {
public:
    static constexpr int kMessageCount = 8;
    static constexpr double kFirstMessageDelay = 5.0;
    static constexpr double kMessageInterval = 3.0;
    static constexpr double kMinimumTimerDelay = 0.02;
    static constexpr auto kMessageKeyPrefix = "overlay.wait.rotation.";

    using Order = std::array<int, kMessageCount>;

    // The shuffled order of one cycle, before the join rule. Each cycle seeds its own generator
    // from the session seed and the cycle number, so any cycle is computed without the others.
    static Order permutation(int cycle, quint64 seed);
    // The order shown: a cycle that would open with the message the previous cycle closed with
    // swaps its first two.
    static Order cycleOrder(int cycle, quint64 seed);

    // The key of the message for `now`; none before the first message is due.
    static std::optional<QString> messageKey(double releasedAt, double now, quint64 seed);
    // When the message shown at `now` is replaced (the first message when none shows yet).
    static double nextChange(double releasedAt, double now);
    // How long to wait for that change; never less than the minimum, so a timer that fired a
    // moment early re-arms shortly after instead of spinning.
    static double delayUntilNextChange(double releasedAt, double now);

private:
    // The index of the message at `now`, counted from the first; none before it.
    static std::optional<qint64> messageIndex(double releasedAt, double now);
};

} // namespace talvenor
