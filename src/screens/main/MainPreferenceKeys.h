#pragma once

namespace talvenor::mainkeys {

// In the standard store: 200, 100 or 0 recordings kept (0: no history).
inline constexpr auto kHistoryRetentionPolicy = "Talvenor.historyRetentionPolicy";
inline constexpr auto kLabsEnabled = "Talvenor.labsEnabled";
inline constexpr auto kLabsAutoExplainEnabled = "Talvenor.labsAutoExplainEnabled";
inline constexpr auto kLabsEnableLocalAsr = "Talvenor.labsEnableLocalASR";
inline constexpr auto kLabsReplyAssistantEnabled = "Talvenor.labsReplyAssistantEnabled";
inline constexpr auto kLabsEnablePinyinInput = "Talvenor.labsEnablePinyinInput";

} // namespace talvenor::mainkeys
