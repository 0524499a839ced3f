#pragma once

#include <cstdint>

namespace talvenor::voiceActivityWire {

// What the program and its voice-activity helper (both of this build, on one machine) send each
// other over the helper's connection, as the structures below followed by their floats.
//
// Once the model is loaded, the helper sends a Reply: status kSucceeded with both counts 0, or
// kFailed with the runtime's message. Then, for each Request (a RequestHeader, then inputCount
// floats of input and stateCount floats of state), one Reply: kSucceeded with the counts of the
// "output" and "stateN" floats that follow (kAbsent for an output the model did not produce), or
// kFailed with the message. The helper ends when the program closes the connection.

inline constexpr std::uint32_t kSucceeded = 0;
inline constexpr std::uint32_t kFailed = 1;
inline constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;
// No request or output is longer: a count beyond it is a fault of the other side.
inline constexpr std::uint32_t kMostFloats = 1u << 16;
inline constexpr std::uint32_t kMostMessageBytes = 1u << 16;

struct RequestHeader {
    std::uint32_t inputCount = 0;
    std::uint32_t stateCount = 0;
    std::int64_t sampleRate = 0;
};

// kSucceeded: `first` and `second` count the output's and the next state's floats that follow.
// kFailed: `first` counts the bytes of the UTF-8 message that follow; `second` is 0.
struct Reply {
    std::uint32_t status = kSucceeded;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};

} // namespace talvenor::voiceActivityWire
