/*
 * Computes the waiting message from the two times and the seed alone, keeping no state between
 * calls. The elapsed time gives a running index, which splits into a cycle and a position in that
 * cycle's shuffled order. The same inputs therefore give the same message, and the timer delay
 * follows from the same index.
 */
#include "session/WaitMessageRotation.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace talvenor {

namespace {

// SplitMix64: the state moves by the golden-ratio increment, each output is the mixed state.
constexpr quint64 kIncrement = 0x9E3779B97F4A7C15ULL;

quint64 nextSplitMix(quint64 &state)
{
    state += kIncrement;
    quint64 z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

} // namespace

WaitMessageRotation::Order WaitMessageRotation::permutation(int cycle, quint64 seed)
{
    Order order;
    std::iota(order.begin(), order.end(), 0);
    // Fisher-Yates from the back; all arithmetic wraps at 64 bits.
    quint64 state = seed + quint64(cycle) * kIncrement;
    for (int i = kMessageCount - 1; i >= 1; --i) {
        // The range 0 to i includes i itself, so an entry may stay where it is.
        const auto j = int(nextSplitMix(state) % quint64(i + 1));
        std::swap(order[std::size_t(i)], order[std::size_t(j)]);
    }
    return order;
}

WaitMessageRotation::Order WaitMessageRotation::cycleOrder(int cycle, quint64 seed)
{
    Order order = permutation(cycle, seed);
    // The swap leaves the last entry alone, so the previous cycle's plain permutation already
    // tells which message it closed with.
    if (cycle > 0 && order.front() == permutation(cycle - 1, seed).back())
        std::swap(order[0], order[1]);
    return order;
}

std::optional<qint64> WaitMessageRotation::messageIndex(double releasedAt, double now)
{
    const double elapsed = now - releasedAt;
    // Negated so that a NaN time also gives no message.
    if (!(elapsed >= kFirstMessageDelay))
        return std::nullopt;
    // Released at 100 and asked at 111.5: (11.5 - 5) / 3 is about 2.17, so index 2.
    return qint64(std::floor((elapsed - kFirstMessageDelay) / kMessageInterval));
}

std::optional<QString> WaitMessageRotation::messageKey(double releasedAt, double now, quint64 seed)
{
    const std::optional<qint64> index = messageIndex(releasedAt, now);
    if (!index)
        return std::nullopt;
    // Index 10 falls in cycle 1 at position 2.
    const auto cycle = int(*index / kMessageCount);
    const auto position = std::size_t(*index % kMessageCount);
    return QString::fromLatin1(kMessageKeyPrefix) + QString::number(cycleOrder(cycle, seed)[position]);
}

double WaitMessageRotation::nextChange(double releasedAt, double now)
{
    const std::optional<qint64> index = messageIndex(releasedAt, now);
    if (!index)
        return releasedAt + kFirstMessageDelay;
    // For index 2 and a release at 100 this is 100 + 5 + 3 * 3 = 114.
    return releasedAt + kFirstMessageDelay + double(*index + 1) * kMessageInterval;
}

double WaitMessageRotation::delayUntilNextChange(double releasedAt, double now)
{
    return std::max(nextChange(releasedAt, now) - now, kMinimumTimerDelay);
}

} // namespace talvenor
