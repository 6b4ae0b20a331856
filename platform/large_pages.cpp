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
  auto* at = reinterpret_cast<void*>(begin);
  size_t length = end - begin;
  // The first keeps the range in large pages when it moves or grows in place; the second makes
  // them now rather than whenever the kernel's background work gets to them.
  return ::madvise(at, length, MADV_HUGEPAGE) == 0 && ::madvise(at, length, MADV_COLLAPSE) == 0;
}

}  // namespace vantle::platform
