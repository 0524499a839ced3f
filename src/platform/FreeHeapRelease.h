#pragma once

namespace talvenor {

// Hands the heap's free pages back to the system. The allocator keeps memory that was freed for
// its next requests, spread over one heap per thread that allocated; after a take, whose work
// (the recording's samples, the encoded clip, the requests) ran on several threads, that is
// tens of megabytes the program no longer needs and that the next take would spread further.
// Takes a few milliseconds; any thread.
void releaseFreeHeap();

// Sets the allocator up for a program that runs for days and works in bursts. A block of
// 256 KiB or more (a take's samples, its encoded audio, a request body) is mapped for itself and
// unmapped when freed; by default, once the first such block is freed, every later one of its
// size is cut from the heap, where the small allocations made meanwhile that outlive it pin its
// pages take after take. And threads share at most four heaps (by default up to eight per core,
// each keeping its own free pages and its own fragments). Call once at start, before any thread.
void limitHeapSpread();

// Turns off glibc's per-thread caches of freed small blocks (up to seven of each size below about
// 1 KiB, for every thread that frees). A cached block counts as used: the heap's release cannot
// hand its page back, and each long-lived thread (the workers, the network's, the sound
// server's) fills its cache further with every take, some 20 KB a take in all, which no release
// gets back. glibc reads the setting from the environment only as a process starts, so the
// program starts itself again at once (same process, same arguments) with it set, and then takes
// it back out of the environment its own children inherit. Returns in the process that runs on;
// a setting of the user's own is kept as it stands. Call first thing in main, before any thread.
void startWithoutThreadCaches(char *argv[]);

} // namespace talvenor
