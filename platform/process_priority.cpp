// Making a process background work for the processor and the disk.
#include "platform/process_priority.hpp"

#include <linux/ioprio.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantle::platform {
namespace {

// glibc has no wrappers for the I/O priority calls. With IOPRIO_WHO_PROCESS and 0 they act on the
// calling thread only.
int setIoPriority(int value) {
  return static_cast<int>(::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, 0, value));
}

}  // namespace

Idleness makeProcessIdle() {
  Idleness idleness;
  sched_param none{};
  none.sched_priority = 0;
  idleness.idleScheduling = ::sched_setscheduler(0, SCHED_IDLE, &none) == 0;
  // Some containers and seccomp profiles refuse scheduling policies; the nice value is the next
  // best thing and is always ours to raise.
  if (!idleness.idleScheduling) idleness.lowestNice = ::setpriority(PRIO_PROCESS, 0, 19) == 0;
  idleness.idleIo = setIoPriority(IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0)) == 0;
  return idleness;
}

int ioPriorityClass() {
  const long value = ::syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, 0);
  return value < 0 ? -1 : static_cast<int>(IOPRIO_PRIO_CLASS(value));
}

}  // namespace vantle::platform
