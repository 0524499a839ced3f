#pragma once

#include "history/Recording.h"

#include <QString>

namespace talvenor {

// The second line of a popover row: the duration, the source application and the time of day
// ("HH:mm", local time), each only when present, joined by " · ". Texts come from the
// interface language's table.
QString historyPopoverSubtitle(const Recording &recording);

// The duration part alone; empty for less than one whole second, and for a stored duration
// that is not a finite number of seconds that fits a 64-bit integer.
QString historyPopoverDurationText(double durationSeconds);

} // namespace talvenor
