// Tests of asking for large pages: the memory keeps its content, the 2 MiB pieces inside the range
// are held in large pages as the kernel reports them, and a range without a whole piece is left
// as it is.
#include "platform/large_pages.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace vantle::platform {
namespace large_pages_test {
namespace {

constexpr size_t kPiece = size_t{2} << 20;

// The kilobytes of the mapping that holds `at` which the kernel holds in large pages, from
// /proc/self/smaps.
size_t largePageKilobytes(const void* at) {
  FILE* smaps = std::fopen("/proc/self/smaps", "r");
  if (smaps == nullptr) return 0;
  auto address = reinterpret_cast<uintptr_t>(at);
  bool inside = false;
  size_t kilobytes = 0;
  char line[512];
  while (std::fgets(line, sizeof line, smaps) != nullptr) {
    unsigned long start = 0, end = 0;
    // A mapping's first line starts with its range; the lines of its figures with a name.
    if (std::sscanf(line, "%lx-%lx ", &start, &end) == 2) {
      inside = start <= address && address < end;
    } else if (inside && std::sscanf(line, "AnonHugePages: %zu kB", &kilobytes) == 1) {
      break;
    }
  }
  std::fclose(smaps);
  return inside ? kilobytes : 0;
}

// Anonymous memory of `bytes`, whose first byte lies at the start of a piece, filled with a
// pattern; unmapped at the end.
class Mapped {
 public:
  explicit Mapped(size_t bytes) : length_(bytes + kPiece) {
    raw_ = ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw_ == MAP_FAILED) raw_ = nullptr;
    auto start = reinterpret_cast<uintptr_t>(raw_);
    data_ = reinterpret_cast<unsigned char*>((start + kPiece - 1) & ~(kPiece - 1));
    for (size_t i = 0; i < bytes; ++i) data_[i] = static_cast<unsigned char>(i * 7 + i / 4096);
    bytes_ = bytes;
  }
  ~Mapped() {
    if (raw_ != nullptr) ::munmap(raw_, length_);
  }
  unsigned char* data() const { return data_; }
  bool intact() const {
    for (size_t i = 0; i < bytes_; ++i) {
      if (data_[i] != static_cast<unsigned char>(i * 7 + i / 4096)) return false;
    }
    return true;
  }

 private:
  void* raw_ = nullptr;
  size_t length_ = 0;
  unsigned char* data_ = nullptr;
  size_t bytes_ = 0;
};

TEST(LargePagesTest, ThePiecesInsideTheRangeAreHeldInLargePagesWithTheirContent) {
  Mapped memory(4 * kPiece);
  ASSERT_NE(memory.data(), nullptr);
  // A range that starts and ends inside pieces: the two whole ones in between are asked for.
  bool made = useLargePages(memory.data() + 100, 3 * kPiece);
  EXPECT_TRUE(memory.intact());
  if (!made) GTEST_SKIP() << "the kernel made no large pages (turned off, or no free 2 MiB)";
  EXPECT_GE(largePageKilobytes(memory.data() + kPiece), 2 * kPiece / 1024);
}

TEST(LargePagesTest, ARangeWithoutAWholePieceIsLeftAsItIs) {
  Mapped memory(2 * kPiece);
  ASSERT_NE(memory.data(), nullptr);
  for (auto [from, bytes] :
       {std::pair<size_t, size_t>{0, 0}, {100, kPiece}, {kPiece / 2, kPiece}}) {
    EXPECT_FALSE(useLargePages(memory.data() + from, bytes)) << from << " + " << bytes;
  }
  EXPECT_TRUE(memory.intact());
  EXPECT_EQ(largePageKilobytes(memory.data()), 0u);
}

}  // namespace
}  // namespace large_pages_test
}  // namespace vantle::platform
