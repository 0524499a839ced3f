#pragma once

namespace talvenor {

// Gives memory the program has freed back to the system. The allocator keeps what was freed for
// its next requests, inside the main heap and the heaps of the threads that allocated, so a
// program that works in bursts stays at the size of its busiest moment.
class MemoryRelease {
public:
    virtual ~MemoryRelease() = default;

    // The free pages of every heap. Takes a few milliseconds and holds each heap's lock meanwhile,
    // so it is for quiet moments; any thread.
    virtual void releaseFreeHeap() = 0;

    // The allocator the program runs on.
    static MemoryRelease &system();
};

} // namespace talvenor
