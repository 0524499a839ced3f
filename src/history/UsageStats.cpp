/*
 * Compares the time typing a text would take with the time spent speaking it.
 */
#include "history/UsageStats.h"

#include <algorithm>

namespace talvenor::timeSaved {

namespace {

constexpr double kCharactersPerSecond = 1.3333333333333333;

} // namespace

double typingSeconds(qint64 characters)
{
    return double(characters) / kCharactersPerSecond;
}

double savedSeconds(qint64 characters, double spokenSeconds)
{
    // 80 characters take 60 s to type: 20 s of speech saves 40 s, 90 s saves 0.
    return std::max(0.0, typingSeconds(characters) - spokenSeconds);
}

double efficiencyMultiplier(qint64 characters, double spokenSeconds)
{
    return spokenSeconds > 0 ? typingSeconds(characters) / spokenSeconds : 1.0;
}

} // namespace talvenor::timeSaved
