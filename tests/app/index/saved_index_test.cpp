// Saved indexes: a tree written and read back whole, and damaged files refused.
#include "app/index/saved_index.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vantle::app {
namespace saved_index_test {
namespace {

// Every path below the root with a "/" after folders, in a set so the order of siblings does not
// matter.
std::set<std::string> paths(const NameIndex& index) {
  std::set<std::string> all;
  for (EntryId id = 1; id < index.slotCount(); ++id) {
    if (index.isLive(id)) all.insert(index.path(id) + (index.isDir(id) ? "/" : ""));
  }
  return all;
}

NameIndex sample() {
  NameIndex index("/home/me");
  EntryId docs = index.addChild(NameIndex::root(), "docs", true);
  index.addChild(docs, "a.txt", false);
  EntryId deep = index.addChild(index.addChild(docs, "x", true), "y", true);
  index.addChild(deep, "line\nbreak \xFF", false);
  index.addChild(deep, std::string(255, 'n'), false);
  index.addChild(NameIndex::root(), "empty", true);
  EntryId gone = index.addChild(NameIndex::root(), "gone.txt", false);
  index.remove(gone);
  index.addChild(NameIndex::root(), "z.md", false);
  return index;
}

TEST(SavedIndexTest, ATreeComesBackWhole) {
  NameIndex index = sample();
  auto back = decodeSavedIndex(encodeSavedIndex(index), "/home/me");
  ASSERT_TRUE(back);
  EXPECT_EQ(paths(*back), paths(index));
  EXPECT_EQ(back->count(), index.count());
  EXPECT_EQ(paths(index).count("/home/me/gone.txt"), 0u);
  EXPECT_NE(back->find("/home/me/docs/x/y/line\nbreak \xFF"), kNoEntry);

  NameIndex empty("/srv");
  auto none = decodeSavedIndex(encodeSavedIndex(empty), "/srv");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->count(), 0u);
}

TEST(SavedIndexTest, DamagedOrForeignFilesAreRefused) {
  std::string bytes = encodeSavedIndex(sample());
  EXPECT_FALSE(decodeSavedIndex(bytes, "/home/other")) << "another folder's index";
  for (size_t cut : {size_t{0}, size_t{10}, bytes.size() / 2, bytes.size() - 1}) {
    EXPECT_FALSE(decodeSavedIndex(bytes.substr(0, cut), "/home/me")) << "cut at " << cut;
  }
  EXPECT_FALSE(decodeSavedIndex(bytes + "x", "/home/me")) << "bytes after the end";
  std::string wrongFormat = bytes;
  wrongFormat[wrongFormat.find('1')] = '9';
  EXPECT_FALSE(decodeSavedIndex(wrongFormat, "/home/me"));

  // An entry two levels below the one before it, and one below a file.
  std::string header = std::string("vantle saved index 1\n/r\n");
  EXPECT_FALSE(decodeSavedIndex(header + std::string("\x02\x01\x00"
                                                     "a\x00\x01",
                                                     6),
                                "/r"));
  EXPECT_FALSE(decodeSavedIndex(header + std::string("\x01\x01\x00"
                                                     "f"
                                                     "\x02\x01\x00"
                                                     "g"
                                                     "\x00\x02",
                                                     10),
                                "/r"));
  EXPECT_TRUE(decodeSavedIndex(header + std::string("\x01\x01\x01"
                                                    "d"
                                                    "\x02\x01\x00"
                                                    "g"
                                                    "\x00\x02",
                                                    10),
                               "/r"));
}

TEST(SavedIndexTest, EachScopeHasAFileNameOfItsOwn) {
  std::string home = savedIndexFile("/c", "home");
  EXPECT_EQ(home, savedIndexFile("/c", "home"));
  EXPECT_NE(home, savedIndexFile("/c", "/home/me/projects"));
  EXPECT_EQ(savedIndexFile("/c", "/a/../../etc/passwd").find("/c/"), 0u);
  EXPECT_EQ(savedIndexFile("/c", "/a/../../etc/passwd").find('/', 3), std::string::npos);
}

}  // namespace
}  // namespace saved_index_test
}  // namespace vantle::app
