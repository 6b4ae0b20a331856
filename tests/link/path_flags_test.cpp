// The change journal's table of paths and their flags.
#include "link/path_flags.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantle::link {
namespace path_flags_test {
namespace {

// Fills a PathFlags through merge and reads it back through flagsOf, contains, size or iteration.
// merge answers true when it adds a path and false when it ORs flags into an entry already there.
// The listing helper copies each path into an owned string, so one comparison covers content and
// order together.
std::vector<std::pair<std::string, uint32_t>> listed(const PathFlags& table) {
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (const auto& [path, flags] : table) entries.emplace_back(std::string(path), flags);
  return entries;
}

TEST(PathFlagsTest, FoldsTheFlagsOfEachPathAndListsPathsInTheOrderTheyCame) {
  PathFlags table;
  EXPECT_TRUE(table.merge("/home/demo/b", 0x100));
  EXPECT_TRUE(table.merge("/home/demo/a", 0x200));
  // The second merge gives 0x100 | 0x1000 = 0x1100, and the path keeps its first place in the
  // listing.
  EXPECT_FALSE(table.merge("/home/demo/b", 0x1000));
  EXPECT_TRUE(table.merge("", 0x1));  // any bytes, the empty path too
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table.flagsOf("/home/demo/b"), 0x1100u);
  // A path that is not there reads as 0, so only contains can tell it from a path stored with no
  // flags.
  EXPECT_EQ(table.flagsOf("/home/demo/c"), 0u);
  EXPECT_FALSE(table.contains("/home/demo/c"));
  EXPECT_EQ(listed(table), (std::vector<std::pair<std::string, uint32_t>>{
                               {"/home/demo/b", 0x1100}, {"/home/demo/a", 0x200}, {"", 0x1}}));
}

TEST(PathFlagsTest, PathsWithTheSameHashStayApart) {
  PathFlags table;
  // The caller passes the hash here, which forces a collision at 42.
  EXPECT_TRUE(table.merge("/one", 42, 0x1));
  EXPECT_TRUE(table.merge("/two", 42, 0x2));
  EXPECT_FALSE(table.merge("/one", 42, 0x4));
  EXPECT_EQ(listed(table),
            (std::vector<std::pair<std::string, uint32_t>>{{"/one", 0x5}, {"/two", 0x2}}));
}

TEST(PathFlagsTest, KeepsEveryPathAcrossGrowth) {
  PathFlags table;
  for (uint32_t i = 0; i < 50000; ++i) table.merge("/f/" + std::to_string(i), i);
  // The top bit is above any i below 50000, so the OR changes nothing else.
  for (uint32_t i = 0; i < 50000; i += 2) table.merge("/f/" + std::to_string(i), 0x80000000u);
  ASSERT_EQ(table.size(), 50000u);
  for (uint32_t i = 0; i < 50000; ++i) {
    uint32_t expected = i % 2 == 0 ? (i | 0x80000000u) : i;
    ASSERT_EQ(table.flagsOf("/f/" + std::to_string(i)), expected) << i;
  }
}

TEST(PathFlagsTest, EqualityIgnoresOrderButNotFlags) {
  PathFlags a{{"/x", 1}, {"/y", 2}};
  PathFlags b{{"/y", 2}, {"/x", 1}};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, (PathFlags{{"/x", 1}, {"/y", 3}}));
  EXPECT_NE(a, (PathFlags{{"/x", 1}}));
  EXPECT_NE(a, (PathFlags{{"/x", 1}, {"/z", 2}}));
  a.clear();
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a, PathFlags{});
  EXPECT_TRUE(a.merge("/x", 1));  // usable again after clear
}

}  // namespace
}  // namespace path_flags_test
}  // namespace vantle::link
