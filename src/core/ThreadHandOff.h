#pragma once

namespace talvenor::threadHandOff {

// Data handed to another thread through a channel that ThreadSanitizer cannot see into, such as
// Qt's event queue (Qt is not built with the sanitizer): `sent` on the sending thread once the
// data is complete, `received` on the receiving thread before it touches the data, both with
// the same token (the address of the handed object). This tells the sanitizer the order the
// channel already guarantees. Both do nothing in other builds.
void sent(const void *token);
void received(const void *token);

} // namespace talvenor::threadHandOff
