// Tests of handing freed heap memory back: blocks freed in the middle of the heap, which the
// allocator keeps on its own, leave the resident set when asked, and the count of live
// allocations follows what is held.
#include "platform/freed_memory.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/sanitizer_allocator.hpp"

namespace vantle::platform {
namespace freed_memory_test {
namespace {

size_t residentBytes() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long size = 0, resident = 0;
  int read = std::fscanf(statm, "%lu %lu", &size, &resident);
  std::fclose(statm);
  return read == 2 ? resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

TEST(FreedMemoryTest, FreedBlocksInTheMiddleOfTheHeapLeaveTheResidentSet) {
#ifdef VANTLE_SANITIZER_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory its own way";
#endif
  // Blocks too large for the allocator's per-thread caches and too small for a mapping of their
  // own: they come from the heap, as the index's names and a walk's buffers do.
  constexpr size_t kBlock = 8192;
  constexpr size_t kBlocks = 4096;  // 32 MiB
  constexpr size_t kHeld = kBlock * kBlocks;
  ASSERT_GT(residentBytes(), 0u);
  size_t inUseBefore = heapBytesInUse();
  std::vector<char*> blocks;
  blocks.reserve(kBlocks);
  for (size_t i = 0; i < kBlocks; ++i) {
    blocks.push_back(static_cast<char*>(std::malloc(kBlock)));
    ASSERT_NE(blocks.back(), nullptr);
    std::memset(blocks.back(), 1, kBlock);
  }
  // Held after them, so that what is freed is not the top of the heap, which goes back anyway.
  void* pin = std::malloc(kBlock);
  std::memset(pin, 1, kBlock);
  size_t inUseHeld = heapBytesInUse();
  EXPECT_GE(inUseHeld, inUseBefore + kHeld);

  for (char* block : blocks) std::free(block);
  size_t freedButKept = residentBytes();
  EXPECT_LE(heapBytesInUse() + kHeld, inUseHeld);
  returnFreedMemory();
  size_t given = residentBytes();
  std::free(pin);
  EXPECT_GE(freedButKept, given + kHeld * 3 / 4)
      << "resident before " << freedButKept << ", after " << given;
}

TEST(FreedMemoryTest, WhatAThreadFreedAtTheTopOfItsArenaLeavesTheResidentSet) {
#ifdef VANTLE_SANITIZER_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory its own way";
#endif
  keepFreedMemoryLimits();
  // A large array grown and freed, as an index's are, which would raise the allocator's limits.
  constexpr size_t kArray = 24u << 20;
  char* array = static_cast<char*>(std::malloc(kArray));
  ASSERT_NE(array, nullptr);
  std::memset(array, 1, kArray);
  std::free(array);

  // Buffers a walk's thread uses and frees, in its own arena, most recent at the top.
  constexpr size_t kBlock = 64u << 10;
  constexpr size_t kBlocks = 384;  // 24 MiB
  constexpr size_t kHeld = kBlock * kBlocks;
  size_t before = residentBytes();
  ASSERT_GT(before, 0u);
  size_t held = 0;
  std::thread([&] {
    std::vector<char*> blocks;
    for (size_t i = 0; i < kBlocks; ++i) {
      blocks.push_back(static_cast<char*>(std::malloc(kBlock)));
      if (blocks.back() != nullptr) std::memset(blocks.back(), 1, kBlock);
    }
    held = residentBytes();
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) std::free(*block);
  }).join();
  returnFreedMemory();
  size_t given = residentBytes();
  EXPECT_GE(held, before + kHeld * 3 / 4) << "the blocks were never resident";
  EXPECT_LE(given, before + kHeld / 4)
      << "resident before " << before << ", holding " << held << ", after " << given;
}

}  // namespace
}  // namespace freed_memory_test
}  // namespace vantle::platform
