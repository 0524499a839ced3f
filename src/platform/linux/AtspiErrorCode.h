#pragma once

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiStateSet AtspiStateSet;

namespace talvenor {

// The program's accessibility error code for the message of a failed AT-SPI call: an
// application that did not answer in time, an element (or application) that no longer
// exists, or another failure. The messages are the bus's own, compared without case.
int atspiErrorCode(const char *message);

// Whether `states` stands for a state read that failed: libatspi answers one with DEFUNCT alone
// (or nothing), whether the application did not answer in time or the element went away.
bool atspiStatesUnread(AtspiStateSet *states);

// The states of `accessible` as one reading, to be unreferenced by the caller; never null. The
// set libatspi hands out asks the application again at every question put to it (one bus call
// each) unless it keeps the application's states, which it does for few applications.
AtspiStateSet *atspiStatesNow(AtspiAccessible *accessible);

} // namespace talvenor
