/*
 * Gathers preference key names for the main screens. Three lab keys take their strings from the
 * session's constants, so a change there carries over here; the other keys are spelled out below.
 */
#pragma once

#include "session/SessionPreferenceKeys.h"

namespace talvenor::mainkeys {

// In the standard store: 200, 100 or 0 recordings kept (0: no history).
inline constexpr auto kHistoryRetentionPolicy = "Talvenor.historyRetentionPolicy";
inline constexpr auto kLabsEnabled = sessionkeys::kLabsEnabled;
inline constexpr auto kLabsAutoExplainEnabled = sessionkeys::kAutoExplainEnabled;
inline constexpr auto kLabsEnableLocalAsr = "Talvenor.labsEnableLocalASR";
inline constexpr auto kLabsReplyAssistantEnabled = sessionkeys::kReplyAssistantEnabled;
inline constexpr auto kLabsEnablePinyinInput = "Talvenor.labsEnablePinyinInput";

} // namespace talvenor::mainkeys
