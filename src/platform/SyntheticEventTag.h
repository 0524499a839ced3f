#pragma once

#include <cstdint>

namespace talvenor {

// Written into every keyboard event the program posts (key downs and ups alike), so that its
// own listener can tell them from the user's typing: "TLVN" in ASCII.
inline constexpr std::uint32_t kSyntheticEventTag = 0x544C564E;

} // namespace talvenor
