// Running as background work: a process that indexes or reads documents for the index (the
// content indexer, the extractor) gives way to everything the user does, for the processor and for
// the disk.
//
// Linux keeps the scheduling policy, the nice value and the I/O priority per thread, and a thread
// inherits them from the thread that starts it. So a process makes itself idle while it is still
// one thread, before it starts any other: every thread it starts afterwards is idle too.
#pragma once

namespace vantle::platform {

struct Idleness {
  bool idleScheduling = false;  // SCHED_IDLE: runs only when nothing else wants the processor
  bool lowestNice = false;      // nice 19, where SCHED_IDLE was refused
  bool idleIo = false;  // the I/O class idle: the disk serves it only when nothing else asks
};

// Makes the calling thread (and the threads it starts from now on) idle: SCHED_IDLE, or nice 19
// where that is refused, and the idle I/O class. Says which of them took; there is no way back
// without privileges, so call it only in a process that stays background work.
Idleness makeProcessIdle();

// The calling thread's I/O class (IOPRIO_CLASS_IDLE, _BE, _RT, _NONE), or -1 when it cannot be
// read.
int ioPriorityClass();

}  // namespace vantle::platform
