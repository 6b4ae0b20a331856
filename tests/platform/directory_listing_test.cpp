// Folder listings and entry look-ups by paths of any length.
#include "platform/directory_listing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <set>

#include "tests/support/deep_tree.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::platform {
namespace directory_listing_test {
namespace {

// Collects the names in a set because a folder lists its entries in no fixed order. `error` is
// overwritten by each call, with 0 for success.
std::set<std::string> listed(const std::string& path, int& error) {
  std::set<std::string> names;
  error = listDirectory(path, [&](std::string_view name, EntryType) { names.emplace(name); });
  return names;
}

TEST(DirectoryListingTest, PathsOfAnyLengthAreListedAndLookedUp) {
  testing::Sandbox sandbox;
  // Just under the limit, just over it, and more than twice it.
  for (size_t length : {size_t{PATH_MAX - 300}, size_t{PATH_MAX + 10}, size_t{2 * PATH_MAX + 1}}) {
    // On Linux, where PATH_MAX is 4096, the lengths are 3796, 4106 and 8193. Each gets a top
    // folder of its own, so the trees do not mix.
    std::string top = sandbox.home + "/" + std::to_string(length);
    ASSERT_EQ(::mkdir(top.c_str(), 0700), 0);
    testing::DeepTree deep = testing::makeDeepTree(top, "bottom.txt", length);
    int error = -1;
    EXPECT_EQ(listed(deep.bottom, error), std::set<std::string>{"bottom.txt"}) << length;
    EXPECT_EQ(error, 0) << std::strerror(error);
    struct stat info {};
    EXPECT_EQ(statEntry(deep.file, info), 0) << length;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << length;
    // The errno value is the return value itself, not -1 with errno set.
    EXPECT_EQ(statEntry(deep.bottom + "/missing", info), ENOENT) << length;
    OpenedFolder file = openFolder(deep.file);
    EXPECT_EQ(file.error, ENOTDIR) << length;
  }
}

TEST(DirectoryListingTest, ALinkIsNotFollowedAtTheEndOfALongPath) {
  testing::Sandbox sandbox;
  testing::DeepTree deep = testing::makeDeepTree(sandbox.home, "bottom.txt");
  OpenedFolder bottom = openFolder(deep.bottom);
  ASSERT_TRUE(bottom.fd);
  // Made relative to the open folder, so the system call needs only the short name, however long
  // the path above it is.
  ASSERT_EQ(::symlinkat(sandbox.home.c_str(), bottom.fd.get(), "link"), 0);
  int error = 0;
  EXPECT_TRUE(listed(deep.bottom + "/link", error).empty());
  // Linux may report either error for a link opened without following it, depending on the flags
  // used. Had the link been followed, the sandbox's home would have opened without an error.
  EXPECT_TRUE(error == ELOOP || error == ENOTDIR) << std::strerror(error);
  struct stat info {};
  // The look-up succeeds and describes the link itself, as lstat does.
  EXPECT_EQ(statEntry(deep.bottom + "/link", info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

}  // namespace
}  // namespace directory_listing_test
}  // namespace vantle::platform
