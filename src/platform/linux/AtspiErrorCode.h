#pragma once

typedef struct _AtspiStateSet AtspiStateSet;

namespace talvenor {

// The program's accessibility error code for the message of a failed AT-SPI call: an
// application that did not answer in time, an element (or application) that no longer
// exists, or another failure. The messages are the bus's own, compared without case.
int atspiErrorCode(const char *message);

// Whether `states` stands for a state read that failed: libatspi answers one with DEFUNCT alone
// (or nothing), whether the application did not answer in time or the element went away.
bool atspiStatesUnread(AtspiStateSet *states);

} // namespace talvenor
