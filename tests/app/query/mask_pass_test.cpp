// The mask pass: the slots it lets through are exactly those whose masks pass the test one by one.
#include "app/query/mask_pass.hpp"

#include <gtest/gtest.h>

#include <random>

namespace vantle::app {
namespace mask_pass_test {
namespace {

TEST(MaskPassTest, LetsThroughExactlyTheSlotsThatPassOneByOne) {
  std::mt19937 random(3);
  // Masks with few bits, as names have, some of them free slots (0), a few runs of free slots,
  // and one bit that few masks have, so that most runs of slots lack it, joined, and some not.
  std::vector<uint32_t> masks(kMaskBatch + 37);
  std::vector<uint32_t> fineMasks(masks.size());
  for (size_t i = 0; i < masks.size(); ++i) {
    bool free = random() % 7 == 0 || (i / NameIndex::kMaskRun) % 50 == 7;
    uint32_t rare = random() % 40 == 0 ? 0x1 : 0;
    masks[i] = free ? 0 : (random() & random() & random() & ~0x1u) | rare | (1u << 31);
    fineMasks[i] = free ? 0 : random() & random() & random();
  }
  std::vector<uint32_t> runMasks((masks.size() + NameIndex::kMaskRun - 1) / NameIndex::kMaskRun);
  for (size_t i = 0; i < masks.size(); ++i) runMasks[i / NameIndex::kMaskRun] |= masks[i];
  const MaskArrays arrays{masks.data(), fineMasks.data(), runMasks.data()};
  std::vector<MaskTest> tests(11);
  // The rare bit, alone and among others.
  tests[9].require({{0x1, 0}});
  tests[10].require({{0x1, 0x4}, {0x20001, 0}});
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
                              {1000, 1015},
                              {4000, kMaskBatch + 37},
                              {90, 90 + 64 * 20 + 10}}) {
      std::vector<EntryId> expected;
      for (size_t slot = begin; slot < end; ++slot) {
        if (masks[slot] != 0 && tests[t].passes(masks[slot], fineMasks[slot])) {
          expected.push_back(static_cast<EntryId>(slot));
        }
      }
      std::vector<EntryId> found(kMaskBatch);
      found.resize(maskPass(arrays, begin, end, tests[t], found.data()));
      EXPECT_EQ(found, expected) << "test " << t << ", slots " << begin << " to " << end;
    }
    // The runs let through, as their joined masks pass one by one (the fine masks not asked),
    // counted up to a bound.
    size_t runs = 0;
    for (uint32_t joined : runMasks) runs += joined != 0 && tests[t].passes(joined, ~0u);
    for (size_t enough : {size_t{1}, size_t{30}, size_t{1000}}) {
      for (size_t count : {runMasks.size(), size_t{37}, size_t{5}}) {
        size_t within = 0;
        for (size_t run = 0; run < count; ++run) {
          within += runMasks[run] != 0 && tests[t].passes(runMasks[run], ~0u);
        }
        EXPECT_EQ(runsLetThrough(runMasks.data(), count, tests[t], enough),
                  std::min(within, enough))
            << "test " << t << ", " << count << " runs, up to " << enough;
      }
    }
    if (t == 9) {
      EXPECT_LT(runs, runMasks.size() / 2) << "the rare bit leaves most runs out";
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
