#pragma once

#include "core/EnumTable.h"

#include <array>
#include <cstddef>

namespace talvenor {

// The numeric knobs of segmentation and request scheduling. The stored name of each is the key
// under which a configuration carries a value that differs from the default.
enum class AccelerationTunable {
    minimumSegment,
    silence,
    speechConfirmation,
    speechStart,
    speechEnd,
    cutPosition,
    maximumSegment,
    concurrency,
    asrConcurrency,
    postConcurrency,
    lookahead,
    asrTimeout,
    postTimeout,
    retryDelay,
    maximumRetryDelay,
    retryMultiplier,
    rateLimitRetries,
    sampleWindow,
    refreshInterval,
};

inline constexpr std::size_t kAccelerationTunableCount = 19;

inline constexpr EnumTable<AccelerationTunable, kAccelerationTunableCount> kAccelerationTunableTable{{{
    {AccelerationTunable::minimumSegment, "minimumSegment"},
    {AccelerationTunable::silence, "silence"},
    {AccelerationTunable::speechConfirmation, "speechConfirmation"},
    {AccelerationTunable::speechStart, "speechStart"},
    {AccelerationTunable::speechEnd, "speechEnd"},
    {AccelerationTunable::cutPosition, "cutPosition"},
    {AccelerationTunable::maximumSegment, "maximumSegment"},
    {AccelerationTunable::concurrency, "concurrency"},
    {AccelerationTunable::asrConcurrency, "asrConcurrency"},
    {AccelerationTunable::postConcurrency, "postConcurrency"},
    {AccelerationTunable::lookahead, "lookahead"},
    {AccelerationTunable::asrTimeout, "asrTimeout"},
    {AccelerationTunable::postTimeout, "postTimeout"},
    {AccelerationTunable::retryDelay, "retryDelay"},
    {AccelerationTunable::maximumRetryDelay, "maximumRetryDelay"},
    {AccelerationTunable::retryMultiplier, "retryMultiplier"},
    {AccelerationTunable::rateLimitRetries, "rateLimitRetries"},
    {AccelerationTunable::sampleWindow, "sampleWindow"},
    {AccelerationTunable::refreshInterval, "refreshInterval"},
}}};

// How a tunable is shown and what it is without a configured value. The bounds and the step
// describe the editor's range only: nothing clamps or rounds a configured value to them.
struct AccelerationTunableDescriptor {
    const char *label; // UTF-8
    const char *unit;  // UTF-8
    double defaultValue;
    double minimum;
    double maximum;
    double step;

    static const AccelerationTunableDescriptor &of(AccelerationTunable tunable);
};

} // namespace talvenor
