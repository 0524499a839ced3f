#pragma once

namespace talvenor {

// The program's accessibility error code for the message of a failed AT-SPI call: an
// application that did not answer in time, an element (or application) that no longer
// exists, or another failure. The messages are the bus's own, compared without case.
int atspiErrorCode(const char *message);

} // namespace talvenor
