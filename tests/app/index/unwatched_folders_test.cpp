// The folders of a scope that could not be watched: counted all, listed up to a bound, and let go
// with the paths that leave the index.
#include "app/index/unwatched_folders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantle::app {
namespace unwatched_folders_test {
namespace {

TEST(UnwatchedFoldersTest, APathLeavingTakesWhatIsBelowItAndNothingBeside) {
  UnwatchedFolders folders;
  for (const char* folder : {"/h/a", "/h/a/b", "/h/a/b/c", "/h/ab", "/h/a-z", "/h"}) {
    folders.add(folder);
  }
  folders.add("/h/a");  // once only
  EXPECT_EQ(folders.count(), 6u);
  folders.removeBelow("/h/a");
  EXPECT_EQ(folders.listed(), (std::vector<std::string>{"/h", "/h/a-z", "/h/ab"}));
  folders.removeBelow("/");
  EXPECT_EQ(folders.count(), 0u);
}

TEST(UnwatchedFoldersTest, PastTheBoundFoldersAreCountedAndTheFirstByPathListed) {
  UnwatchedFolders walked;
  for (size_t i = 0; i < UnwatchedFolders::kMostListed + 5; ++i) {
    walked.add("/h/" + std::to_string(100000 + i));
  }
  UnwatchedFolders scope;
  scope.add("/h/0");
  scope.merge(std::move(walked));
  EXPECT_EQ(scope.count(), UnwatchedFolders::kMostListed + 6);
  std::vector<std::string> listed = scope.listed();
  ASSERT_EQ(listed.size(), UnwatchedFolders::kMostListed);
  EXPECT_EQ(listed.front(), "/h/0");
  EXPECT_EQ(listed.back(), "/h/" + std::to_string(100000 + UnwatchedFolders::kMostListed - 2));
}

}  // namespace
}  // namespace unwatched_folders_test
}  // namespace vantle::app
