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
  std::vector<uint32_t> fineMasks(masks.size());
  for (size_t i = 0; i < masks.size(); ++i) {
    bool free = random() % 7 == 0;
    masks[i] = free ? 0 : (random() & random() & random()) | (1u << 31);
    fineMasks[i] = free ? 0 : random() & random() & random();
  }
  std::vector<MaskTest> tests(9);
  tests[1].require({{0x5, 0}});
  tests[2].require({{0x3, 0}, {0x100, 0}});
  // One group of three, four and five needs, as queries of that many words ask.
  tests[6].require({{0x3, 0}, {0x100, 0x2}, {0x30, 0}});
  tests[7].require({{0x3, 0x1}, {0x100, 0}, {0x30, 0x4}, {0x41, 0}});
  tests[8].require({{0x3, 0}, {0x100, 0x2}, {0x30, 0}, {0x41, 0}, {0x1000, 0x1}});
  tests[3].require({{0x1, 0}});
  tests[3].require({{0x40, 0x1}, {0x2000, 0}});
  tests[4].require({{0x4, 0x10}});
  // A group holding a need that every name covers asks nothing, so this one is no group at all.
  tests[5].require({{0x8, 0}, {0, 0}});
  ASSERT_TRUE(tests[5].groups.empty());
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
        if (masks[slot] != 0 && tests[t].passes(masks[slot], fineMasks[slot])) {
          expected.push_back(static_cast<EntryId>(slot));
        }
      }
      std::vector<EntryId> found(kMaskBatch);
      found.resize(maskPass(masks.data(), fineMasks.data(), begin, end, tests[t], found.data()));
      EXPECT_EQ(found, expected) << "test " << t << ", slots " << begin << " to " << end;
    }
  }
}

TEST(MaskPassTest, EveryGroupMustHaveANeedTheSlotCovers) {
  MaskTest test;
  test.require({{0x1, 0}, {0x2, 0x8}});
  test.require({{0x4, 0}});
  EXPECT_TRUE(test.passes(0x5, 0));
  EXPECT_TRUE(test.passes(0x6, 0x8));
  EXPECT_FALSE(test.passes(0x6, 0x4)) << "the fine mask must be covered too";
  EXPECT_FALSE(test.passes(0x3, 0x8));
  EXPECT_FALSE(test.passes(0x4, 0));
  EXPECT_TRUE(MaskTest{}.passes(0, 0));
}

// A word's fine mask counts its letters and names its digits: a name holds the word only when
// the name's fine mask covers it.
TEST(MaskPassTest, ANameHoldingAWordCoversItsNeed) {
  struct Case {
    const char* name;
    const char* word;
    bool covered;
  };
  for (const Case& c : std::vector<Case>{{"tempo export", "report", false},
                                         {"REPORT_export", "report", true},
                                         {"photo_2019", "2023", false},
                                         {"scan 2023", "2023", true},
                                         {"summer 1984", "456", true},
                                         {"a.b.c", ".", true},
                                         {"Reef", "ee", true},
                                         {"ref", "ee", false}}) {
    MaskTest test;
    test.require({maskNeed(c.word)});
    EXPECT_EQ(test.passes(characterMask(c.name), fineCharacterMask(c.name)), c.covered)
        << c.name << " for " << c.word;
  }
}

}  // namespace
}  // namespace mask_pass_test
}  // namespace vantle::app
