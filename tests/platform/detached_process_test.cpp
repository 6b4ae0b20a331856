// Starting programs that live on without us: found like a desktop finds them, started where they
// should be, and never left behind as a child of ours.
#include "platform/detached_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/sandbox.hpp"
#include "tests/support/scoped_environment.hpp"

namespace vantle::platform {
namespace detached_process_test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text instead of failing. The polling below relies on
// that when it reads /proc.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DetachedProcessTest : public ::testing::Test {
 protected:
  // The sandbox has to be declared before the two folders, because members are initialized in
  // order and both paths are built from its root.
  testing::Sandbox sandbox;
  std::string first = sandbox.root + "/first";
  std::string second = sandbox.root + "/second";

  void SetUp() override {
    fs::create_directories(first);
    fs::create_directories(second);
  }

  void program(const std::string& path, const std::string& body, bool runnable = true) {
    // The stream is a temporary, so the file is closed at the end of this statement. Linux refuses
    // to run a program that is still open for writing.
    std::ofstream(path) << body;
    ::chmod(path.c_str(), runnable ? 0755 : 0644);
  }

  // Polls for up to 10 seconds.
  template <class Done>
  bool waitUntil(Done done) {
    // A steady clock keeps the limit at 10 seconds even if the system's time is changed meanwhile.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

TEST_F(DetachedProcessTest, FindsABareNameOnThePathAsAShellDoes) {
  // The first "tool" on the path cannot be run, so the search has to go on to the second folder.
  // "locked" has no runnable match further on, so its refusal is what gets reported. "folder" has
  // the execute bit, as folders do, but is no program.
  program(first + "/tool", "#!/bin/sh\n", /*runnable=*/false);
  program(second + "/tool", "#!/bin/sh\n");
  program(first + "/locked", "#!/bin/sh\n", /*runnable=*/false);
  fs::create_directories(second + "/folder");
  // A relative entry would name a program in whatever folder the app runs in.
  fs::create_directories(sandbox.root + "/relative");
  program(sandbox.root + "/relative/tool-here", "#!/bin/sh\n");
  // The path starts with a relative entry and an empty one, which a shell reads as the current
  // folder. Neither may be searched.
  std::string path = "relative::" + first + ":" + second;
  testing::ScopedEnvironment searchPath("PATH", path.c_str());
  std::string before = fs::current_path();
  // From here "relative/tool-here" does exist, so ENOENT for it shows that the entry was skipped
  // and not merely empty. The current folder belongs to the whole process, so it is put back at
  // the end.
  fs::current_path(sandbox.root);
  struct Case {
    // Either the program's path or the errno value that says why there is none. An absolute name
    // comes back as it is, without a check that it exists.
    std::string name;
    std::variant<std::string, int> found;
  };
  for (const Case& c : std::vector<Case>{
           {"tool", second + "/tool"},
           {"locked", EACCES},
           {"folder", EACCES},
           {"missing", ENOENT},
           {"tool-here", ENOENT},
           {"/any/absolute/path", "/any/absolute/path"},
           {"relative/tool-here", ENOENT},
           {"", ENOENT},
       }) {
    EXPECT_EQ(findProgram(c.name), c.found) << c.name;
  }
  fs::current_path(before);
}

TEST_F(DetachedProcessTest, StartsTheProgramInItsFolderAsAnOrphanOfItsOwnSession) {
  std::string record = sandbox.root + "/record";
  // The script writes under another name and then renames, so once `record` exists it is complete.
  // The final exec keeps the process ID, so the number written from $$ still names the running
  // sleep.
  program(first + "/show",
          "#!/bin/sh\n{ echo \"$$\"; pwd -P; for a; do echo \"[$a]\"; done; } > '" + record +
              ".new'\n/bin/mv '" + record + ".new' '" + record + "'\nexec /bin/sleep 30\n");
  // The empty last argument has to arrive as an argument of its own, seen below as "[]".
  ASSERT_EQ(startDetached({first + "/show", "a b", ""}, sandbox.home), 0);
  ASSERT_TRUE(waitUntil([&] { return fs::exists(record); }));
  std::istringstream lines(readFile(record));
  std::string pid, folder, one, two;
  std::getline(lines, pid);
  std::getline(lines, folder);
  std::getline(lines, one);
  std::getline(lines, two);
  EXPECT_EQ(folder, sandbox.home);
  EXPECT_EQ(one, "[a b]");
  EXPECT_EQ(two, "[]");
  // Its parent (the helper that started it) is gone at once, and was reaped by us.
  std::string stat;
  EXPECT_TRUE(waitUntil([&] {
    stat = readFile("/proc/" + pid + "/stat");
    if (stat.find(')') == std::string::npos) return false;
    // The program's name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are counted from the last one. In "123 (show) S 1 123 123" reading starts at the "S",
    // followed by the parent, group and session.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state, parent, group, session;
    fields >> state >> parent >> group >> session;
    return parent != std::to_string(::getpid()) && session != std::to_string(::getsid(0));
  })) << stat;
  int status = 0;
  // With -1 and ECHILD we have no child at all, whether running or waiting to be reaped. A child
  // still running would give 0.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  ::kill(std::stoi(pid), SIGTERM);
}

TEST_F(DetachedProcessTest, AFailedStartGivesTheReason) {
  // Runnable by its mode and with the first bytes of an ELF file, but nothing valid after them. It
  // is found on the path and fails only when it is executed, so the error has to travel back from
  // the new process.
  program(first + "/junk",
          "\x7f"
          "ELFnot really\n");
  program(first + "/fine", "#!/bin/sh\n");
  testing::ScopedEnvironment searchPath("PATH", first.c_str());
  struct Case {
    std::vector<std::string> argv;
    std::string folder;
    int error;
  };
  // The row with "fine" has a good program and a missing folder, so its ENOENT comes from the
  // folder. An empty argument list has no program to name and gives EINVAL.
  for (const Case& c : std::vector<Case>{
           {{"missing"}, sandbox.home, ENOENT},
           {{first + "/missing"}, sandbox.home, ENOENT},
           {{"junk"}, sandbox.home, ENOEXEC},
           {{"fine"}, sandbox.root + "/no-such-folder", ENOENT},
           {{}, sandbox.home, EINVAL},
       }) {
    EXPECT_EQ(startDetached(c.argv, c.folder), c.error) << (c.argv.empty() ? "" : c.argv[0]);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "a helper was left unreaped";
}

}  // namespace
}  // namespace detached_process_test
}  // namespace vantle::platform
