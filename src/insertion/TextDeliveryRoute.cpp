/*
 * Turns a delivery route into the fixed word the log shows for it, by looking it up in a constant
 * table.
 */
#include "insertion/TextDeliveryRoute.h"

#include "core/EnumTable.h"

namespace talvenor {

namespace {
// A new route needs its own row here and a larger count than 6.
constexpr EnumTable<TextDeliveryRoute, 6> kLogWords{{{
    {TextDeliveryRoute::keyboardExactFocus, "keyboard_exact_focus"},
    {TextDeliveryRoute::keyboardContinuation, "keyboard_continuation"},
    {TextDeliveryRoute::axBackground, "ax_background"},
    {TextDeliveryRoute::blockedExplicitFocusChange, "blocked_explicit_focus_change"},
    {TextDeliveryRoute::blockedFocusUnavailable, "blocked_focus_unavailable"},
    {TextDeliveryRoute::blockedContentOrRangeChange, "blocked_content_or_range_change"},
}}};
} // namespace

QString textDeliveryRouteLogWord(TextDeliveryRoute route)
{
    return kLogWords.text(route);
}

} // namespace talvenor
