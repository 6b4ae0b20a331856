// The walk's facts and labels: each entry's times and size from the file system, a link's own, a
// folder without a size, an entry gone before it was looked at left unknown; its tags and author.
#include "app/index/tree_walk.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/file_labels.hpp"
#include "tests/support/deep_tree.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app {
namespace tree_walk_test {
namespace {

namespace fs = std::filesystem;

class TreeWalkTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  std::string root = sandbox.home + "/tree";

  void SetUp() override { fs::create_directories(root); }

  // A file of `size` bytes last modified at `modified`.
  std::string make(const std::string& relative, off_t size, int64_t modified) {
    std::string path = root + "/" + relative;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream{path};
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    setModified(path, modified);
    return path;
  }

  static void setModified(const std::string& path, int64_t modified) {
    struct timespec times[2] = {{modified, 0}, {modified, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  // Whether the temporary file system takes user attributes (tmpfs before 6.6 does not).
  bool takesUserAttributes() {
    std::string probe = sandbox.home + "/probe";
    std::ofstream{probe};
    return ::setxattr(probe.c_str(), "user.probe", "x", 1, 0) == 0;
  }

  NameIndex walked(const WalkOptions& options = {}) {
    NameIndex index(root);
    walkInto(index, index.root(), root, options);
    return index;
  }
};

TEST_F(TreeWalkTest, EveryEntryHasTheTimesAndSizeOnDisk) {
  const int64_t before = ::time(nullptr);
  make("docs/report.pdf", 5000, 1000000000);
  make("docs/empty.txt", 0, 1600000000);
  make("big.iso", int64_t{6} << 30, 1700000000);  // sparse: no disk space taken
  ASSERT_EQ(::symlink("docs/report.pdf", (root + "/link").c_str()), 0);
  setModified(root + "/link", 1200000000);
  setModified(root + "/docs", 1300000000);

  NameIndex index = walked();
  struct Case {
    const char* path;
    int64_t modified;
    uint64_t size;
  };
  for (const Case& c : {
           Case{"docs/report.pdf", 1000000000, 5000},
           Case{"docs/empty.txt", 1600000000, 0},
           Case{"big.iso", 1700000000, uint64_t{6} << 30},
           // The link's own: its time, and the length of the path it holds.
           Case{"link", 1200000000, std::string("docs/report.pdf").size()},
           // A folder's listing size says nothing: none is kept.
           Case{"docs", 1300000000, 0},
       }) {
    EntryId id = index.find(root + "/" + c.path);
    ASSERT_NE(id, kNoEntry) << c.path;
    EntryFacts facts = index.facts(id);
    EXPECT_TRUE(facts.known) << c.path;
    EXPECT_EQ(facts.modified, c.modified) << c.path;
    EXPECT_EQ(facts.size, c.size) << c.path;
    // Made during the test, whichever of birth or change time the file system gives.
    EXPECT_GE(facts.created, before) << c.path;
    EXPECT_LE(facts.created, ::time(nullptr)) << c.path;
  }
}

TEST_F(TreeWalkTest, AnEntryGoneBeforeItWasLookedAtIsKeptWithoutFacts) {
  make("here.txt", 3, 1500000000);
  WalkOptions options;
  // The listing names an entry that is not there any more by the time it is looked at.
  options.lister = [](const std::string&, int fd, const platform::EntryVisitor& visit) {
    visit("vanished.txt", platform::EntryType::file);
    return platform::listOpenFolder(fd, visit);
  };
  NameIndex index = walked(options);
  EntryId vanished = index.find(root + "/vanished.txt");
  ASSERT_NE(vanished, kNoEntry);
  EXPECT_FALSE(index.facts(vanished).known);
  EXPECT_EQ(index.facts(index.find(root + "/here.txt")).size, 3u);
}

TEST_F(TreeWalkTest, EveryEntryHasTheLabelsOnDisk) {
  if (!takesUserAttributes()) GTEST_SKIP() << "the temporary file system takes no user attributes";
  std::string authored = make("a/b/authored.txt", 1, 1500000000);
  ASSERT_EQ(::setxattr(authored.c_str(), platform::kAuthorAttribute, "Ana", 3, 0), 0);
  ASSERT_EQ(::setxattr((root + "/a").c_str(), platform::kTagsAttribute, "Folder", 6, 0), 0);
  // Enough folders that several threads read them, one file in seven tagged.
  std::map<std::string, std::string> tagged;  // path -> tags
  for (int i = 0; i < 3000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%d/file-%d", i % 30, i);
    std::string path = make(name, 0, 1);
    if (i % 7 != 0) continue;
    std::string tags = std::to_string(i) + ",Work";
    ASSERT_EQ(::setxattr(path.c_str(), platform::kTagsAttribute, tags.data(), tags.size(), 0), 0);
    tagged[path] = tags;
  }
  WalkOptions options;
  options.threads = 4;
  NameIndex index = walked(options);
  EXPECT_EQ(index.labels(index.find(authored)), (EntryLabels{"", "Ana"}));
  EXPECT_EQ(index.labels(index.find(root + "/a")), (EntryLabels{"Folder", ""}));
  size_t labelled = 0;
  for (EntryId id = 1; id < index.slotCount(); ++id) labelled += index.hasLabels(id);
  EXPECT_EQ(labelled, tagged.size() + 2);
  for (const auto& [path, tags] : tagged) EXPECT_EQ(index.labels(index.find(path)).tags, tags);
}

TEST_F(TreeWalkTest, LabelsBelowPathsLongerThanPathMaxAreReadToo) {
  if (!takesUserAttributes()) GTEST_SKIP() << "the temporary file system takes no user attributes";
  testing::DeepTree deep = testing::makeDeepTree(root, "bottom.txt", PATH_MAX + 300);
  platform::OpenedFolder bottom = platform::openFolder(deep.bottom);
  ASSERT_TRUE(bottom.fd);
  platform::UniqueFd file(::openat(bottom.fd.get(), "bottom.txt", O_RDONLY));
  ASSERT_EQ(::fsetxattr(file.get(), platform::kTagsAttribute, "deep", 4, 0), 0);
  NameIndex index = walked();
  EntryId found = index.find(deep.file);
  ASSERT_NE(found, kNoEntry);
  EXPECT_EQ(index.labels(found).tags, "deep");
  EXPECT_TRUE(index.facts(found).known);
}

}  // namespace
}  // namespace tree_walk_test
}  // namespace vantle::app
