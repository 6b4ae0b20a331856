// Labels from extended attributes: the two attributes read, others left alone, a link's own, any
// length of path, and hostile values kept to a bound without harm.
#include "platform/file_labels.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>

#include "platform/directory_listing.hpp"
#include "tests/support/deep_tree.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::platform {
namespace file_labels_test {
namespace {

class FileLabelsTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;

  // A skip raised here also keeps the test body from running, so each test can count on user
  // attributes being accepted.
  void SetUp() override {
    std::string probe = make("probe");
    if (::setxattr(probe.c_str(), "user.probe", "x", 1, 0) != 0) {
      GTEST_SKIP() << "the temporary file system takes no user attributes: "
                   << std::strerror(errno);
    }
  }

  std::string make(const std::string& name) {
    std::string path = sandbox.home + "/" + name;
    std::ofstream{path};
    return path;
  }

  // Sets the attribute on the entry itself without following a link. A failed assertion leaves
  // only this helper, so the calling test is marked failed but carries on.
  static void set(const std::string& path, const char* attribute, std::string_view value) {
    ASSERT_EQ(::lsetxattr(path.c_str(), attribute, value.data(), value.size(), 0), 0)
        << attribute << ": " << std::strerror(errno);
  }
};

TEST_F(FileLabelsTest, ReadsTheTagsAndTheAuthorAndNothingElse) {
  std::string both = make("both.txt");
  set(both, kTagsAttribute, "Work,Client work");
  set(both, kAuthorAttribute, "Ana Lima");
  set(both, "user.xdg.comment", "not a label");
  std::string other = make("other.txt");
  set(other, "user.xdg.origin.url", "https://example.org/");
  std::string plain = make("plain.txt");

  FileLabels labels;
  ASSERT_EQ(readFileLabels(both, labels), 0);
  EXPECT_EQ(labels, (FileLabels{"Work,Client work", "Ana Lima"}));
  ASSERT_EQ(readFileLabels(other, labels), 0);
  EXPECT_EQ(labels, FileLabels{});
  // Stale text in the output shows that a successful read of a file without labels resets the
  // fields instead of leaving them alone.
  labels.tags = "left over";
  ASSERT_EQ(readFileLabels(plain, labels), 0);
  EXPECT_EQ(labels, FileLabels{});
  EXPECT_EQ(readFileLabels(sandbox.home + "/missing", labels), ENOENT);
  EXPECT_EQ(labels, FileLabels{});
}

TEST_F(FileLabelsTest, ALinkHasNoneOfItsTargetsLabels) {
  std::string target = make("target.txt");
  set(target, kTagsAttribute, "Tax");
  std::string link = sandbox.home + "/link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  FileLabels labels;
  // A link without labels is a success with empty fields, not an error. Following the link would
  // have returned "Tax".
  ASSERT_EQ(readFileLabels(link, labels), 0);
  EXPECT_EQ(labels, FileLabels{});
}

TEST_F(FileLabelsTest, ManyOtherAttributesDoNotHideTheLabels) {
  // A list of names longer than the first buffer the reader tries.
  std::string crowded = make("crowded.txt");
  // Each name has a 40-byte stem plus one or two digits and a terminating zero, so the forty names
  // alone take 1600 + 70 + 40 = 1710 bytes in the list.
  for (int i = 0; i < 40; ++i) {
    std::string name = "user.padding-attribute-with-a-long-name-" + std::to_string(i);
    set(crowded, name.c_str(), "x");
  }
  set(crowded, kAuthorAttribute, "Bo");
  FileLabels labels;
  ASSERT_EQ(readFileLabels(crowded, labels), 0);
  EXPECT_EQ(labels.author, "Bo");
}

TEST_F(FileLabelsTest, PathsLongerThanPathMaxAreReadToo) {
  testing::DeepTree deep = testing::makeDeepTree(sandbox.home, "bottom.txt", PATH_MAX + 100);
  OpenedFolder bottom = openFolder(deep.bottom);
  ASSERT_TRUE(bottom.fd);
  // The whole path exceeds what a single system call accepts, so the file is opened relative to
  // its folder and labelled through the descriptor. Only the reader under test is given the long
  // path.
  UniqueFd file(::openat(bottom.fd.get(), "bottom.txt", O_RDONLY));
  ASSERT_EQ(::fsetxattr(file.get(), kTagsAttribute, "deep", 4, 0), 0);
  FileLabels labels;
  ASSERT_EQ(readFileLabels(deep.file, labels), 0);
  EXPECT_EQ(labels.tags, "deep");
  EXPECT_EQ(readFileLabels(deep.bottom + "/missing", labels), ENOENT);
}

TEST_F(FileLabelsTest, AValueLongerThanALabelIsCutAndAnInvalidOneKept) {
  std::string file = make("long.txt");
  // What one attribute can hold depends on the file system: ext4 takes a little under a block.
  std::string value = std::string(kMostLabelBytes - 10, 'a') + ",second-tag-cut-in-two";
  if (::setxattr(file.c_str(), kTagsAttribute, value.data(), value.size(), 0) != 0) {
    GTEST_SKIP() << "the file system holds no attribute of " << value.size() << " bytes";
  }
  set(file, kAuthorAttribute, std::string("\xFF\xFE name\0", 9));
  FileLabels labels;
  ASSERT_EQ(readFileLabels(file, labels), 0);
  EXPECT_EQ(labels.tags, std::string(kMostLabelBytes - 10, 'a'));
  EXPECT_EQ(labels.author, "\xFF\xFE name");
}

TEST(KeptLabelTest, CutsAtTheBoundAndDropsTrailingZeros) {
  struct Case {
    const char* attribute;
    std::string value;
    std::string kept;
  };
  const std::string full(kMostLabelBytes, 'x');
  // Tags are cut at a comma, so "one," followed by a full-length tag keeps "one", and a single tag
  // one byte too long keeps nothing. An author has no such separator and is cut at the bound
  // itself. Only zeros at the end are dropped: the one before "a" remains. Values with zeros
  // inside need an explicit length, or the string would end at the first.
  for (const Case& c : {
           Case{kTagsAttribute, "a,b", "a,b"},
           Case{kTagsAttribute, std::string("a,b\0\0", 5), "a,b"},
           Case{kTagsAttribute, full, full},
           Case{kTagsAttribute, "one," + full, "one"},
           Case{kTagsAttribute, full + "y", ""},
           Case{kAuthorAttribute, full + "y", full},
           Case{kAuthorAttribute, std::string("\0a\0", 3), std::string("\0a", 2)},
           Case{kAuthorAttribute, "\xC3", "\xC3"},
       }) {
    EXPECT_EQ(keptLabel(c.attribute, c.value), c.kept) << c.attribute << " " << c.value.size();
  }
}

}  // namespace
}  // namespace file_labels_test
}  // namespace vantle::platform
