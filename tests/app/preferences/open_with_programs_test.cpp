// The pieces of opening that need no desktop: file addresses, the stash's names, and the stash.
#include "app/preferences/open_with_programs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/sandbox.hpp"

namespace vantle::app {
namespace open_with_programs_test {
namespace {

TEST(OpenWithProgramsTest, FileAddressesEncodeEveryByteButTheUnreservedOnesAndSlashes) {
  for (auto [path, uri] : std::vector<std::pair<std::string, std::string>>{
           {"/home/me/a b.txt", "file:///home/me/a%20b.txt"},
           {"/a-b_c.d~e/F9", "file:///a-b_c.d~e/F9"},
           // A comma would split dbus-send's list; "%" must not read as an escape.
           {"/x/R&D,1%", "file:///x/R%26D%2C1%25"},
           {"/q?#[]:@+=;'\"", "file:///q%3F%23%5B%5D%3A%40%2B%3D%3B%27%22"},
           {"/caf\xc3\xa9/\xff\t\n", "file:///caf%C3%A9/%FF%09%0A"},
           {"/", "file:///"},
       }) {
    EXPECT_EQ(fileURI(path), uri) << path;
  }
}

TEST(OpenWithProgramsTest, TheFolderThatHoldsAPath) {
  EXPECT_EQ(parentFolder("/home/me/a.txt"), "/home/me");
  EXPECT_EQ(parentFolder("/home/me/docs/"), "/home/me");
  EXPECT_EQ(parentFolder("/a"), "/");
  EXPECT_EQ(parentFolder("/"), "/");
}

TEST(OpenWithProgramsTest, StashNamesNumberBeforeAFilesExtension) {
  struct Case {
    const char* path;
    bool isDir;
    int number;
    const char* name;
  };
  for (const Case& c : std::vector<Case>{
           {"/a/report.pdf", false, 1, "report.pdf"},
           {"/a/report.pdf", false, 2, "report 2.pdf"},
           {"/a/archive.tar.gz", false, 3, "archive.tar 3.gz"},
           {"/a/Makefile", false, 2, "Makefile 2"},
           {"/a/file.", false, 2, "file 2."},
           // A folder's name has no extension to keep.
           {"/a/notes.v2", true, 2, "notes.v2 2"},
           // Nothing in the stash is hidden, and the dot that is dropped is no extension.
           {"/a/.env", false, 1, "env"},
           {"/a/.env", false, 2, "env 2"},
           {"/a/.config.json", false, 2, "config 2.json"},
           {"/a/...", false, 1, "Untitled"},
           {"/", true, 2, "Untitled 2"},
       }) {
    EXPECT_EQ(stashEntryName(c.path, c.isDir, c.number), c.name) << c.path << " " << c.number;
  }
}

TEST(OpenWithProgramsTest, TheStashIsMadePrivateAndKeepsWhatIsInIt) {
  testing::Sandbox sandbox;
  std::string stash = sandbox.root + "/made/Vantle/Stash";
  std::string file = sandbox.home + "/a.txt";
  std::ofstream(file) << "x";
  EXPECT_EQ(putInStash(stash, {file}), std::nullopt);
  for (const std::string& folder : {sandbox.root + "/made", stash}) {
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
  }
  // Stashed twice: the link that is there already serves.
  EXPECT_EQ(putInStash(stash, {file}), std::nullopt);
  char target[256] = {};
  EXPECT_GT(::readlink((stash + "/a.txt").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), file);
  EXPECT_NE(::access((stash + "/a 2.txt").c_str(), F_OK), 0);

  std::ofstream(sandbox.root + "/plain") << "x";
  EXPECT_EQ(putInStash(sandbox.root + "/plain", {file}),
            "Could not make the stash folder " + sandbox.root + "/plain: Not a directory");
}

}  // namespace
}  // namespace open_with_programs_test
}  // namespace vantle::app
