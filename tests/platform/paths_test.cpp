// Path arguments made absolute.
#include "platform/paths.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "tests/support/scoped_environment.hpp"

namespace vantle::platform {
namespace paths_test {
namespace {

using vantle::testing::ScopedEnvironment;

// Checks path handling in four steps: cleaning up dots and slashes, expanding a leading tilde,
// joining relative paths to the current directory, and telling whether a path lies inside a
// folder. Tables of cases drive the pure text functions. The other tests change HOME or the
// current directory, which belong to the whole process, and put them back afterwards.
struct Case {
  const char* argument;
  const char* expected;
};

class StandardizePathTest : public ::testing::TestWithParam<Case> {};

TEST_P(StandardizePathTest, Standardizes) {
  EXPECT_EQ(standardizePath(GetParam().argument), GetParam().expected) << GetParam().argument;
}

// A ".." removes the name before it, so "/a/b/../../c" loses b, then a, and becomes "/c". At the
// root it has nothing to remove and vanishes, but a relative path must keep it: "a/../.." cancels
// a and leaves "..". Three dots are an ordinary name.
INSTANTIATE_TEST_SUITE_P(Cases, StandardizePathTest,
                         ::testing::Values(Case{"/x/./y//z", "/x/y/z"}, Case{"/a/../b/", "/b"},
                                           Case{"/", "/"}, Case{"//", "/"}, Case{"/..", "/"},
                                           Case{"/../a/..", "/"}, Case{"/a/b/../../c", "/c"},
                                           Case{"/a b/\n/c.", "/a b/\n/c."},
                                           Case{"/a/...", "/a/..."}, Case{"a/../..", ".."},
                                           Case{"./a/", "a"}));

TEST(PathsTest, TildeStandsForTheHomeFolder) {
  ScopedEnvironment home("HOME", "/home/demo");
  EXPECT_EQ(expandTilde("~"), "/home/demo");
  EXPECT_EQ(expandTilde("~/a/b"), "/home/demo/a/b");
  EXPECT_EQ(expandTilde("a/~"), "a/~");
  EXPECT_EQ(expandTilde(""), "");
  // The tilde is expanded first and the result cleaned after: "/home/demo/a/../b/" becomes
  // "/home/demo/b".
  EXPECT_EQ(absolutePath("~/a/../b/"), "/home/demo/b");
  EXPECT_EQ(absolutePath("~/Library/Caches"), "/home/demo/Library/Caches");
}

TEST(PathsTest, TildeWithAUserNameStandsForThatUsersHome) {
  passwd* root = getpwuid(0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(expandTilde(std::string("~") + root->pw_name + "/x"), std::string(root->pw_dir) + "/x");
  // An unknown user leaves the text as it was, which is why absolutePath later treats such a name
  // as an ordinary relative one.
  EXPECT_EQ(expandTilde("~no-such-user-here/x"), "~no-such-user-here/x");
}

TEST(PathsTest, WithoutAUsableHomeVariableThePasswordDatabaseAnswers) {
  // A relative HOME counts as unusable, so the answer must come from the effective user's password
  // entry.
  ScopedEnvironment home("HOME", "relative");
  passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(homeFolder(), me->pw_dir);
}

TEST(PathsTest, RelativePathsJoinTheCurrentDirectory) {
  // With a null buffer getcwd allocates the string itself, hence the free at the end.
  char* cwd = getcwd(nullptr, 0);
  ASSERT_EQ(chdir("/usr/share"), 0);
  EXPECT_EQ(absolutePath("notes/tmp"), "/usr/share/notes/tmp");
  EXPECT_EQ(absolutePath("./build"), "/usr/share/build");
  EXPECT_EQ(absolutePath("../.."), "/");
  EXPECT_EQ(absolutePath(""), "/usr/share");
  EXPECT_EQ(absolutePath("~no-such-user-here"), "/usr/share/~no-such-user-here");
  EXPECT_EQ(absolutePath("/x/./y//z"), "/x/y/z");
  ASSERT_EQ(chdir(cwd), 0);
  free(cwd);
}

struct FolderCase {
  const char* path;
  const char* folder;
  bool inside;
};

class IsWithinTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(IsWithinTest, MatchesWholeFolderNamesOnly) {
  EXPECT_EQ(isWithin(GetParam().path, GetParam().folder), GetParam().inside);
}

// A folder is within itself, and a trailing slash on it makes no difference. "/ab" starts with the
// text "/a" but is a sibling, so comparing prefixes alone would be wrong. A relative path is not
// inside even "/".
INSTANTIATE_TEST_SUITE_P(
    Cases, IsWithinTest,
    ::testing::Values(FolderCase{"/a/b", "/a", true}, FolderCase{"/a", "/a", true},
                      FolderCase{"/a/b", "/a/", true}, FolderCase{"/ab", "/a", false},
                      FolderCase{"/a", "/a/b", false}, FolderCase{"/anything", "/", true},
                      FolderCase{"relative", "/", false}));

}  // namespace
}  // namespace paths_test
}  // namespace vantle::platform
