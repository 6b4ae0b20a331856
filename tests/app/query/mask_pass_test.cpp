// The mask pass: the slots it lets through are exactly those whose masks pass the test one by one.
#include "app/query/mask_pass.hpp"

#include <gtest/gtest.h>

#include <random>

namespace vantle::app {
namespace mask_pass_test {
namespace {

TEST(MaskPassTest, LetsThroughExactlyTheSlotsThatPassOneByOne) {
  std::mt19937 random(3);
  // Masks with few bits, as names have, some of them free slots (0).
  std::vector<uint32_t> masks(kMaskBatch + 37);
  for (uint32_t& mask : masks) {
    mask = random() % 7 == 0 ? 0 : (random() & random() & random()) | (1u << 31);
  }
  std::vector<MaskTest> tests(5);
  tests[1].require({0x5});
  tests[2].require({0x3, 0x100});
  tests[3].require({0x1});
  tests[3].require({0x40, 0x2000});
  // A group holding 0 asks nothing, so this one is the same as no group at all.
  tests[4].require({0x8, 0});
  ASSERT_TRUE(tests[4].groups.empty());
  for (size_t t = 0; t < tests.size(); ++t) {
    // Ranges that start and end off the blocks of sixteen slots, and one that holds a whole batch.
    for (auto [begin, end] : {std::pair<size_t, size_t>{0, kMaskBatch},
                              {3, 3},
                              {5, 20},
                              {17, 18},
                              {37, kMaskBatch + 37},
                              {1000, 1015}}) {
      std::vector<EntryId> expected;
      for (size_t slot = begin; slot < end; ++slot) {
        if (masks[slot] != 0 && tests[t].passes(masks[slot])) {
          expected.push_back(static_cast<EntryId>(slot));
        }
      }
      std::vector<EntryId> found(kMaskBatch);
      found.resize(maskPass(masks.data(), begin, end, tests[t], found.data()));
      EXPECT_EQ(found, expected) << "test " << t << ", slots " << begin << " to " << end;
    }
  }
}

TEST(MaskPassTest, EveryGroupMustHaveAMaskTheSlotCovers) {
  MaskTest test;
  test.require({0x1, 0x2});
  test.require({0x4});
  EXPECT_TRUE(test.passes(0x5));
  EXPECT_TRUE(test.passes(0x6));
  EXPECT_FALSE(test.passes(0x3));
  EXPECT_FALSE(test.passes(0x4));
  EXPECT_TRUE(MaskTest{}.passes(0));
}

}  // namespace
}  // namespace mask_pass_test
}  // namespace vantle::app
