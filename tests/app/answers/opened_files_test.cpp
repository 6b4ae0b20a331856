// The app's own list of what it opened, and how it leads the recent files.
#include "app/answers/opened_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/sandbox.hpp"

namespace vantle::app {
namespace opened_files_test {
namespace {

using Paths = std::vector<std::string>;

// Tests the list of opened files by itself, then its check against the disk, then its merging with
// the recent files. add() puts a whole request in front, existing() passes over paths that are
// gone, and openedFirst() joins the two lists and numbers the result.
TEST(OpenedFilesTest, NewestFirstEachOnceAndOnlyTheNewestKept) {
  OpenedFiles opened(4);
  opened.add({"/a", "/b"});
  EXPECT_EQ(opened.paths(), (Paths{"/a", "/b"})) << "one request keeps its order";
  opened.add({"/c"});
  EXPECT_EQ(opened.paths(), (Paths{"/c", "/a", "/b"}));
  // /b moves up from the end instead of appearing twice, and with /d the list is exactly full at
  // four.
  opened.add({"/b", "/d"});
  EXPECT_EQ(opened.paths(), (Paths{"/b", "/d", "/c", "/a"}));
  // A fifth path pushes out the oldest, /a.
  opened.add({"/e"});
  EXPECT_EQ(opened.paths(), (Paths{"/e", "/b", "/d", "/c"}));
}

TEST(OpenedFilesTest, ListsOnlyWhatStillExists) {
  testing::Sandbox sandbox;
  std::string file = sandbox.home + "/kept.txt";
  std::ofstream(file) << "x";
  std::string gone = sandbox.home + "/gone.txt";
  OpenedFiles opened;
  // The missing file goes first, so a limit applied before the check on disk would leave
  // existing(1) empty.
  opened.add({gone, file, sandbox.home});
  auto existing = opened.existing(10);
  ASSERT_EQ(existing.size(), 2u);
  EXPECT_EQ(existing[0].path, file);
  EXPECT_FALSE(existing[0].isDir);
  EXPECT_EQ(existing[1].path, sandbox.home);
  EXPECT_TRUE(existing[1].isDir);
  // The limit counts what is listed, not what was skipped.
  ASSERT_EQ(opened.existing(1).size(), 1u);
  EXPECT_EQ(opened.existing(1)[0].path, file);
}

TEST(OpenedFilesTest, OpenedFilesComeFirstInTheRecentFiles) {
  std::vector<OpenedFile> opened{{"/o1", false}, {"/both", true}};
  // These ranks count within the recent files alone; merging numbers afresh, so /r1 goes from 1 to
  // 3.
  std::vector<link::VantleSearchResult> recents{
      {"/r1", false, 0, 0, 1}, {"/both", true, 0, 0, 2}, {"/r2", false, 0, 0, 3}};
  auto listing = openedFirst(opened, recents, 10);
  Paths paths;
  std::vector<int64_t> ranks;
  for (const auto& result : listing) {
    paths.push_back(result.path);
    // A missing rank becomes 0 and fails the comparison below.
    ranks.push_back(result.rank.value_or(0));
  }
  EXPECT_EQ(paths, (Paths{"/o1", "/both", "/r1", "/r2"}));
  EXPECT_EQ(ranks, (std::vector<int64_t>{1, 2, 3, 4}));
  EXPECT_TRUE(listing[1].isDir);
  // The merged list has four entries, since /both counts once, and is cut to three.
  EXPECT_EQ(openedFirst(opened, recents, 3).size(), 3u);
  EXPECT_EQ(openedFirst({}, recents, 10).size(), 3u);
}

}  // namespace
}  // namespace opened_files_test
}  // namespace vantle::app
