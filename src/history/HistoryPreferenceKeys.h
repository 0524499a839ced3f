#pragma once

// The preference keys of the history store and the usage statistics.
namespace talvenor::historyPreferenceKeys {

// Integer raw value of HistoryRetentionPolicy, in the standard store: the retention setting
// writes it there, and the history store reads it from there too, so that the debug build
// (whose standard store is a file of its own) obeys the setting it shows.
inline constexpr auto kHistoryRetentionPolicy = "Talvenor.historyRetentionPolicy";

// The JSON of DashboardStatsPayload, in the shared store.
inline constexpr auto kDashboardStatsPayload = "Talvenor.dashboardStatsPayload";

} // namespace talvenor::historyPreferenceKeys
