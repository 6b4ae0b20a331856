// Large pages through madvise.
#include "platform/large_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

#ifndef MADV_COLLAPSE
// Linux 6.1; the C library's headers may be older than the kernel.
#define MADV_COLLAPSE 25
#endif

namespace vantle::platform {

bool useLargePages(const void* data, size_t bytes) {
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  auto start = reinterpret_cast<uintptr_t>(data);
  uintptr_t begin = (start + kLargePage - 1) & ~(kLargePage - 1);
  uintptr_t end = (start + bytes) & ~(kLargePage - 1);
  if (bytes == 0 || end <= begin) return false;
  // Made now of the pages there are, without marking the range for large pages later: used
  // again by the allocator once freed, its pages fault in small, as everywhere else, and the
  // kernel's background work never fills in a range that is partly unused.
  return ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_COLLAPSE) == 0;
}

}  // namespace vantle::platform
