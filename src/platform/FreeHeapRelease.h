#pragma once

namespace talvenor {

// Hands the heap's free pages back to the system. The allocator keeps memory that was freed for
// its next requests, spread over one heap per thread that allocated; after a take, whose work
// (the recording's samples, the encoded clip, the requests) ran on several threads, that is
// tens of megabytes the program no longer needs and that the next take would spread further.
// Takes a few milliseconds; any thread.
void releaseFreeHeap();

} // namespace talvenor
