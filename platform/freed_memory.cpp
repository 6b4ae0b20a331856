// Handing the memory that the heap keeps free back to the system, with glibc's allocator.
#include "platform/freed_memory.hpp"

#include <malloc.h>

namespace vantle::platform {

void returnFreedMemory() { ::malloc_trim(0); }

void keepFreedMemoryLimits() {
  // glibc's own starting values; setting either keeps both from being raised.
  constexpr int kLimit = 128 * 1024;
  ::mallopt(M_MMAP_THRESHOLD, kLimit);
  ::mallopt(M_TRIM_THRESHOLD, kLimit);
}

size_t heapBytesInUse() {
  struct mallinfo2 info = ::mallinfo2();
  // Blocks large enough to have a mapping of their own are counted apart from the arenas.
  return info.uordblks + info.hblkhd;
}

}  // namespace vantle::platform
