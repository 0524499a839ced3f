#include "platform/linux/AtspiErrorCode.h"

#include "platform/AccessibleElement.h"

#include <QByteArray>

#include <atspi/atspi.h>

#include <array>

namespace talvenor {

namespace {
// Lower-case pieces of the bus's messages and error names.
constexpr std::array kNoAnswer{"noreply", "no reply", "timeout", "timed out", "did not receive a reply"};
constexpr std::array kGone{"unknownobject", "unknown object", "unknownmethod", "unknown method",
                           "serviceunknown", "was not provided by any", "name has no owner", "defunct",
                           "no longer exists"};

template<std::size_t N>
bool containsAny(const QByteArray &message, const std::array<const char *, N> &pieces)
{
    for (const char *piece : pieces) {
        if (message.contains(piece))
            return true;
    }
    return false;
}
} // namespace

int atspiErrorCode(const char *message)
{
    const QByteArray lowered = QByteArray(message ? message : "").toLower();
    if (containsAny(lowered, kNoAnswer))
        return accessibleError::kCannotComplete;
    if (containsAny(lowered, kGone))
        return accessibleError::kInvalidElement;
    return accessibleError::kFailure;
}

bool atspiStatesUnread(AtspiStateSet *states)
{
    if (!states)
        return true;
    GArray *held = atspi_state_set_get_states(states);
    const bool isDefunctAlone = held && held->len == 1 && g_array_index(held, AtspiStateType, 0) == ATSPI_STATE_DEFUNCT;
    if (held)
        g_array_free(held, TRUE);
    return isDefunctAlone;
}

AtspiStateSet *atspiStatesNow(AtspiAccessible *accessible)
{
    AtspiStateSet *read = atspi_accessible_get_state_set(accessible);
    AtspiStateSet *none = atspi_state_set_new(nullptr);
    if (!read) {
        atspi_state_set_add(none, ATSPI_STATE_DEFUNCT); // as libatspi answers a failed read
        return none;
    }
    // The difference from an empty set holds the same states and belongs to no element.
    AtspiStateSet *reading = atspi_state_set_compare(read, none);
    g_object_unref(read);
    g_object_unref(none);
    return reading;
}

} // namespace talvenor
