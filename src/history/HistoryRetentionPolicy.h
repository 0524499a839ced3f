#pragma once

#include <array>
#include <optional>

namespace talvenor {

class PreferenceStore;

// How many history rows are kept; the raw value is the stored integer.
enum class HistoryRetentionPolicy { keep200 = 200, keep100 = 100, none = 0 };

namespace historyRetention {

inline constexpr std::array kAllPolicies{HistoryRetentionPolicy::keep200, HistoryRetentionPolicy::keep100,
                                         HistoryRetentionPolicy::none};

int rawValue(HistoryRetentionPolicy policy);
// The policy stored as `raw`: 0 keeps none, 200 keeps 200, anything else 100.
HistoryRetentionPolicy fromStoredValue(int raw);
// The stored policy of the standard store; keep100 when none is stored or it is not an integer.
HistoryRetentionPolicy current(const PreferenceStore &standardStore);
// The number of rows the policy keeps.
int rowsKept(HistoryRetentionPolicy policy);

} // namespace historyRetention

} // namespace talvenor
