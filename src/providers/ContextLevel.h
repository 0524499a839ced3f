#pragma once

#include <QString>

#include <array>
#include <optional>

namespace talvenor {

// How much remembered context shapes a dictation's enhancement; stored as its integer.
enum class ContextLevel { none = 0, realtime = 1, shortTerm = 2, longTerm = 3 };

namespace contextLevel {

inline constexpr std::array<ContextLevel, 4> kAllCases{ContextLevel::none, ContextLevel::realtime,
                                                      ContextLevel::shortTerm, ContextLevel::longTerm};

inline constexpr int rawValue(ContextLevel level) { return int(level); }
// No value outside 0 to 3.
std::optional<ContextLevel> fromRawValue(int rawValue);
// Localised on every call.
QString label(ContextLevel level);

} // namespace contextLevel
} // namespace talvenor
