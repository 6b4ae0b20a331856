// Handing the memory that the heap keeps free back to the system.
//
// The C library's allocator keeps what a program frees for its next allocations: in the arena
// of the thread that allocated it, and only the free space at the very top of an arena goes
// back by itself. A program that allocates much on many threads and then frees most of it at
// once would hold tens of megabytes more than it uses, until it ends, without being asked.
#pragma once

#include <cstddef>

namespace vantle::platform {

// Returns the free pages of every arena to the system (they stay reserved and cost nothing
// until used again). Takes a few milliseconds on a heap of a hundred megabytes; call it after
// a large amount was freed, not in a loop.
void returnFreedMemory();

// Bytes that the program's live allocations hold now, as the allocator counts them (its own
// bookkeeping and what is freed but kept are not included).
size_t heapBytesInUse();

}  // namespace vantle::platform
