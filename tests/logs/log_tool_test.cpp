// Where the log tool is taken from, and the ownership check that decides whether it may run as
// root.
#include "logs/log_tool.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "logs/spawn.hpp"
#include "tests/logs/fake_programs.hpp"

namespace vantle::logs {
namespace log_tool_test {
namespace {

// Builds a status with only the two fields the ownership check is given here, the rest zero. The
// mode holds the file type as well as the permission bits, so links, folders and root's files can
// be described without creating them or being root.
struct stat statusOf(mode_t mode, uid_t owner) {
  struct stat status {};
  status.st_mode = mode;
  status.st_uid = owner;
  return status;
}

TEST(RootRunRefusalTest, OnlyAFileAndFolderThatRootAloneMayChangeAreRunAsRoot) {
  const struct stat goodFile = statusOf(S_IFREG | 0755, 0);
  const struct stat goodFolder = statusOf(S_IFDIR | 0755, 0);
  struct Case {
    struct stat file;
    struct stat folder;
    std::string reason;  // empty: may run
  };
  // Most refused cases differ from the good pair in one respect, which ties the reason to that
  // difference. The link also has mode 0777, so its case shows that the file type is reported
  // ahead of the write bits. In 0775 it is the group that may write, in 0757 everyone else; either
  // is enough to refuse.
  for (const Case& c : {
           Case{goodFile, goodFolder, ""},
           Case{statusOf(S_IFREG | 0700, 0), statusOf(S_IFDIR | 0700, 0), ""},
           Case{statusOf(S_IFLNK | 0777, 0), goodFolder, "it is a symbolic link"},
           Case{statusOf(S_IFDIR | 0755, 0), goodFolder, "it is not a regular file"},
           Case{statusOf(S_IFREG | 0755, 1000), goodFolder, "it does not belong to root"},
           Case{statusOf(S_IFREG | 0775, 0), goodFolder, "users other than root may change it"},
           Case{statusOf(S_IFREG | 0757, 0), goodFolder, "users other than root may change it"},
           Case{goodFile, statusOf(S_IFDIR | 0755, 1000), "its folder does not belong to root"},
           Case{goodFile, statusOf(S_IFDIR | 0775, 0),
                "users other than root may change its folder"},
           // A sticky world-writable folder like /tmp still lets others put files there.
           Case{goodFile, statusOf(S_IFDIR | 01777, 0),
                "users other than root may change its folder"},
       }) {
    auto refusal = rootRunRefusal("/opt/vantle/vantle-log", c.file, c.folder);
    if (c.reason.empty()) {
      // The streamed text is evaluated only when the expectation fails, which is when refusal
      // holds a value, so the dereference is sound.
      EXPECT_FALSE(refusal.has_value()) << *refusal;
    } else {
      EXPECT_EQ(refusal.value_or("(none)"),
                "/opt/vantle/vantle-log is not run as root because " + c.reason);
    }
  }
}

TEST(RootRunRefusalTest, APathThatNeedsQuotingIsShownQuoted) {
  // The folder is a good one, leaving the file's owner as the only reason to refuse.
  auto refusal = rootRunRefusal("/opt/my tools/vantle-log", statusOf(S_IFREG | 0755, 1000),
                                statusOf(S_IFDIR | 0755, 0));
  EXPECT_EQ(refusal.value_or(""),
            "'/opt/my tools/vantle-log' is not run as root because it does not belong to root");
}

class CheckedLogToolTest : public FakeProgramsTest {
 protected:
  // Turns both outcomes into text, so one comparison covers them. The "accepted " prefix keeps a
  // returned path from passing for an error message.
  std::string describeFailure(const std::string& folder) {
    try {
      return "accepted " + checkedLogTool(folder);
    } catch (const SpawnError& error) {
      return error.description();
    }
  }

  // Sets user and group to the same id. A failed ASSERT leaves only this helper, not the test that
  // called it.
  void own(const std::string& path, uid_t owner) {
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
  }
};

TEST_F(CheckedLogToolTest, AMissingLogToolIsNamedWithTheReason) {
  EXPECT_EQ(describeFailure(sandbox.root),
            "could not run " + pathOf("vantle-log") + ": No such file or directory");
}

TEST_F(CheckedLogToolTest, ALogToolOfAnotherUserIsRefusedBeforeAnythingRuns) {
  const std::string marker = pathOf("ran");
  // The script would create the marker file if anything started it, so the marker's absence shows
  // that the refusal came first.
  writeScript("vantle-log", "touch " + marker);
  // Run as root, the test hands both to nobody; otherwise they are the test user's already.
  if (::geteuid() == 0) {
    own(pathOf("vantle-log"), 65534);
    own(sandbox.root, 65534);
  }
  // File and folder both belong to someone other than root here, and the file's owner is the
  // reason given.
  EXPECT_EQ(describeFailure(sandbox.root),
            pathOf("vantle-log") + " is not run as root because it does not belong to root");
  EXPECT_FALSE(exists("ran"));
}

// The other refusals need files that belong to root, which only root can make.
TEST_F(CheckedLogToolTest, RootsOwnLogToolIsRefusedWhileOthersMayChangeItOrItsFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files that belong to root";
  const std::string tool = writeScript("vantle-log", "exit 0");
  ::chmod(sandbox.root.c_str(), 0755);
  // The untouched tool is accepted first, which shows that each refusal below comes from the
  // change made just before it. Each change is undone before the next, since a leftover one could
  // supply the reason instead.
  EXPECT_EQ(describeFailure(sandbox.root), "accepted " + tool);

  ::chmod(tool.c_str(), 0775);
  EXPECT_EQ(describeFailure(sandbox.root),
            tool + " is not run as root because users other than root may change it");
  ::chmod(tool.c_str(), 0755);

  own(sandbox.root, 65534);
  EXPECT_EQ(describeFailure(sandbox.root),
            tool + " is not run as root because its folder does not belong to root");
  // Ownership goes back to root so that the write bits are the folder's only fault in the next
  // step.
  own(sandbox.root, 0);

  ::chmod(sandbox.root.c_str(), 0777);
  EXPECT_EQ(describeFailure(sandbox.root),
            tool + " is not run as root because users other than root may change its folder");
  ::chmod(sandbox.root.c_str(), 0755);

  // The script has to go first, because symlink fails when the path already exists.
  ASSERT_EQ(::unlink(tool.c_str()), 0);
  ASSERT_EQ(::symlink("/bin/true", tool.c_str()), 0);
  // The check has to look at the link itself. One that followed it would judge /bin/true instead
  // and never give this reason.
  EXPECT_EQ(describeFailure(sandbox.root),
            tool + " is not run as root because it is a symbolic link");
}

TEST_F(CheckedLogToolTest, TheInstalledLogToolIsTheOneBesideTheRunningProgram) {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  // readlink adds no terminating zero, so the string is built from the returned length.
  std::string folder(self, static_cast<size_t>(length));
  // Cuts at the last slash and drops it: /build/tests/run becomes /build/tests.
  folder.resize(folder.rfind('/'));
  const std::string expected = folder + "/vantle-log";
  // What lies beside the test program depends on the machine, so both outcomes are accepted,
  // provided that each points to the expected path.
  try {
    const LogPrograms programs = logPrograms();
    EXPECT_EQ(programs.logTool, expected);
    EXPECT_EQ(programs.sudo, "/usr/bin/sudo");
    EXPECT_EQ(programs.pkexec, "/usr/bin/pkexec");
  } catch (const SpawnError& error) {
    // Not there, or not safe to run as root: either way the text names the file.
    EXPECT_NE(error.description().find(expected), std::string::npos) << error.description();
  }
}

TEST_F(CheckedLogToolTest, TheTestSeamReplacesThePrograms) {
  useFakes("/fake/elevator", "/fake/vantle-log");
  const LogPrograms programs = logPrograms();
  EXPECT_EQ(programs.sudo, "/fake/elevator");
  EXPECT_EQ(programs.pkexec, "/fake/elevator");
  EXPECT_EQ(programs.logTool, "/fake/vantle-log");
}

}  // namespace
}  // namespace log_tool_test
}  // namespace vantle::logs
