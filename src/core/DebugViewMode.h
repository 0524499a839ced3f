#pragma once

#include <QString>

#include <array>
#include <optional>

namespace talvenor {

class PreferenceStore;

// Which developer-only interface is shown. Ordered: release < alpha < dev.
enum class DebugViewMode { release, alpha, dev };

namespace debugViewMode {

inline constexpr std::array<DebugViewMode, 3> kAllCases{DebugViewMode::release, DebugViewMode::alpha, DebugViewMode::dev};
inline constexpr DebugViewMode kDefault = DebugViewMode::alpha;

QString rawValue(DebugViewMode mode);
std::optional<DebugViewMode> fromRawValue(const QString &raw);

// "Talvenor.debugViewMode" of the standard store; absent or unknown values read as alpha.
DebugViewMode read(const PreferenceStore &standardStore);
bool write(PreferenceStore &standardStore, DebugViewMode mode);

} // namespace debugViewMode
} // namespace talvenor
