// An entry's facts from statx: the times and size the file system holds, a link's own, any
// length of path.
#include "platform/file_facts.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <fstream>

#include "platform/directory_listing.hpp"
#include "tests/support/deep_tree.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::platform {
namespace file_facts_test {
namespace {

class FileFactsTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  std::string folder = sandbox.home;
  int64_t madeAfter = ::time(nullptr);

  std::string make(const std::string& name, off_t size, int64_t modified) {
    std::string path = folder + "/" + name;
    std::ofstream{path};
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    struct timespec times[2] = {{modified, 0}, {modified, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    return path;
  }
};

TEST_F(FileFactsTest, GivesTheModificationTimeSizeAndTypeOfTheEntry) {
  make("report.pdf", 123456, 1000000000);
  ASSERT_EQ(::symlink("report.pdf", (folder + "/link").c_str()), 0);
  ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0700), 0);
  OpenedFolder opened = openFolder(folder);
  ASSERT_TRUE(opened.fd);

  FileFacts file;
  ASSERT_EQ(factsAt(opened.fd.get(), "report.pdf", file), 0);
  EXPECT_EQ(file.modified, 1000000000);
  EXPECT_EQ(file.size, 123456u);
  EXPECT_EQ(file.type, S_IFREG);
  // Made just now, whether the file system keeps its birth or only its last change.
  EXPECT_GE(file.created, madeAfter);
  EXPECT_LE(file.created, ::time(nullptr));

  // The link itself, not the file it names: its size is the length of what it holds.
  FileFacts link;
  ASSERT_EQ(factsAt(opened.fd.get(), "link", link), 0);
  EXPECT_EQ(link.type, S_IFLNK);
  EXPECT_EQ(link.size, std::string("report.pdf").size());
  EXPECT_NE(link.modified, 1000000000);

  FileFacts sub;
  ASSERT_EQ(factsAt(opened.fd.get(), "sub", sub), 0);
  EXPECT_TRUE(sub.isDir());
  EXPECT_FALSE(file.isDir());

  FileFacts none;
  EXPECT_EQ(factsAt(opened.fd.get(), "gone", none), ENOENT);
  EXPECT_EQ(factsOf(folder + "/gone", none), ENOENT);
  FileFacts byPath;
  ASSERT_EQ(factsOf(folder + "/report.pdf", byPath), 0);
  EXPECT_EQ(byPath.modified, file.modified);
  EXPECT_EQ(byPath.size, file.size);
}

TEST_F(FileFactsTest, PathsLongerThanPathMaxAreLookedAtToo) {
  testing::DeepTree deep = testing::makeDeepTree(folder, "bottom.txt", PATH_MAX + 100);
  ASSERT_GE(deep.file.size(), size_t{PATH_MAX});
  OpenedFolder bottom = openFolder(deep.bottom);
  ASSERT_TRUE(bottom.fd);
  ASSERT_EQ(::ftruncate(UniqueFd(::openat(bottom.fd.get(), "bottom.txt", O_WRONLY)).get(), 77), 0);
  FileFacts facts;
  ASSERT_EQ(factsOf(deep.file, facts), 0);
  EXPECT_EQ(facts.size, 77u);
  EXPECT_EQ(factsOf(deep.bottom + "/missing", facts), ENOENT);
}

}  // namespace
}  // namespace file_facts_test
}  // namespace vantle::platform
