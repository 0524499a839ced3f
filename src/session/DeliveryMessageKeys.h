#pragma once

#include <array>

// The keys of every sentence the result panel shows in its delivery row, under the text: why a
// text is in the panel instead of the field it was meant for, what a write-back from the panel
// came to, and that a text is being recovered. Whoever sets the row takes its key from here, so
// this list is every text the row can show. The row is two lines high: each text, in every
// string table, must fit in two lines of the panel's body font at the row's width.
namespace talvenor::deliverymessagekeys {

// Why the text is in the panel.
inline constexpr auto kFieldDiffersKey = "insertion.field_differs";
inline constexpr auto kFieldDiffersSelectedKey = "insertion.field_differs_selected";
inline constexpr auto kSelectionReadyKey = "insertion.selection_ready";
inline constexpr auto kApplicationClosedKey = "insertion.application_closed";
inline constexpr auto kUncertainKey = "insertion.uncertain";
inline constexpr auto kUnavailableKey = "insertion.unavailable";
inline constexpr auto kNoTargetKey = "insertion.no_target";
inline constexpr auto kNoAccessibleFieldKey = "insertion.no_accessible_field";
inline constexpr auto kWindowNotShownKey = "insertion.window_not_shown";
inline constexpr auto kFocusMovedKey = "insertion.focus_moved";
inline constexpr auto kNoFieldKey = "insertion.no_field";
// What a write-back or copy-and-return from the panel came to.
inline constexpr auto kReturnFailedKey = "insertion.return_failed";
inline constexpr auto kCopyFailedKey = "insertion.copy_failed";
// Text that live typing could not type, shown while it still arrives.
inline constexpr auto kRecoveringKey = "insertion.recovering";

// Every key above.
inline constexpr std::array kAll{kFieldDiffersKey,      kFieldDiffersSelectedKey, kSelectionReadyKey,
                                 kApplicationClosedKey, kUncertainKey,            kUnavailableKey,
                                 kNoTargetKey,          kNoAccessibleFieldKey,    kWindowNotShownKey,
                                 kFocusMovedKey,        kNoFieldKey,              kReturnFailedKey,
                                 kCopyFailedKey,        kRecoveringKey};

} // namespace talvenor::deliverymessagekeys
