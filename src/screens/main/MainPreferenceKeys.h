#pragma once

namespace talvenor::mainkeys {

inline constexpr auto kLabsEnabled = "Talvenor.labsEnabled";
inline constexpr auto kLabsAutoExplainEnabled = "Talvenor.labsAutoExplainEnabled";
inline constexpr auto kLabsEnableLocalAsr = "Talvenor.labsEnableLocalASR";
inline constexpr auto kLabsReplyAssistantEnabled = "Talvenor.labsReplyAssistantEnabled";
inline constexpr auto kLabsEnablePinyinInput = "Talvenor.labsEnablePinyinInput";

} // namespace talvenor::mainkeys
