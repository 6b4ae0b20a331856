// Handing the memory that the heap keeps free back to the system.
//
// The C library's allocator keeps what a program frees for its next allocations: in the arena
// of the thread that allocated it, and only the free space at the very top of an arena goes
// back by itself. A program that allocates much on many threads and then frees most of it at
// once would hold tens of megabytes more than it uses, until it ends, without being asked.
//
// glibc also raises two of its limits as a program runs: each time a block that had a mapping of
// its own is freed, blocks up to that size (at most 32 MiB) come from the arenas from then on,
// and an arena's free top goes back only once it is twice as large. malloc_trim hands back free
// pages inside an arena, and the top of the main one, but never the top of another thread's:
// once an index's arrays have grown past a few megabytes, whatever a thread last freed at the
// top of its arena stays resident, as much as it happened to be.
#pragma once

#include <cstddef>

namespace vantle::platform {

// Returns the free pages of every arena to the system (they stay reserved and cost nothing
// until used again). Takes a few milliseconds on a heap of a hundred megabytes; call it after
// a large amount was freed, not in a loop.
void returnFreedMemory();

// Keeps the allocator's limits where they start (blocks from 128 KiB up mapped on their own, an
// arena's free top handed back once it passes 128 KiB) instead of raised as it goes. Call once,
// before the program starts its threads.
void keepFreedMemoryLimits();

// Bytes that the program's live allocations hold now, as the allocator counts them (its own
// bookkeeping and what is freed but kept are not included).
size_t heapBytesInUse();

}  // namespace vantle::platform
