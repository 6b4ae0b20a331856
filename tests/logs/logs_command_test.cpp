// `vantle logs persist`, parsed and run in process with stand-ins for sudo and the log tool.
#include "logs/logs_command.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <climits>

#include "logs/spawn.hpp"
#include "tests/logs/fake_programs.hpp"
#include "tests/support/scoped_environment.hpp"

namespace vantle::logs {
namespace logs_command_test {
namespace {

constexpr int kUsage = 64;

class LogsPersistTest : public FakeProgramsTest {
 protected:
  std::string out;
  std::string err;

  // Parses `logs persist words...` and runs it with both streams captured. Returns the status the
  // command ends with, kUsage for a command line the parser refuses.
  int persist(const std::vector<std::string>& words) {
    commands::CommandTree tree;
    tree.declareFamily("logs", registerLogs);
    tree.buildFamily("logs");
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    reversed.insert(reversed.end(), {"persist", "logs"});
    try {
      tree.root().parse(reversed);
    } catch (const CLI::ParseError& error) {
      err = error.what();
      return kUsage;
    }
    if (tree.selected() == nullptr) {
      ADD_FAILURE() << "no command selected";
      return -1;
    }
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int status = 0;
    try {
      tree.selected()->run();
    } catch (const link::BareFailure& failure) {
      status = failure.exitStatus;
    }
    out = ::testing::internal::GetCapturedStdout();
    err = ::testing::internal::GetCapturedStderr();
    return status;
  }

  // sudo that records its arguments and runs them; a log tool that prints a line and `exit`s.
  void useRecordingSudo(const std::string& logToolBody = "echo 'mode: DEBUG'") {
    useFakes(writeScript("sudo", elevatorBody(pathOf("sudo-args"))),
             writeScript("vantle-log", logToolBody));
  }
};

TEST_F(LogsPersistTest, RunsTheLogToolThroughSudoAndPrintsWhatChanged) {
  struct Case {
    const char* action;
    std::string logToolArgs;
    std::string out;
  };
  for (const Case& c : {
           Case{"on",
                "config\n--subsystem\ncom.quietforge.Vantle\n--mode\nlevel:debug,persist:debug\n",
                "mode: DEBUG\nDebug logs for Vantle are kept now. Read them with:\n    log show "
                "--debug --info --last 1h --predicate 'subsystem BEGINSWITH "
                "\"com.quietforge.Vantle\"'\n"},
           Case{"off", "config\n--subsystem\ncom.quietforge.Vantle\n--reset\n",
                "mode: DEBUG\nDebug logs for Vantle are back to the macOS default\n"},
           // The log tool's own output is all that status shows.
           Case{"status", "config\n--status\n--subsystem\ncom.quietforge.Vantle\n",
                "mode: DEBUG\n"},
       }) {
    useRecordingSudo();
    EXPECT_EQ(persist({c.action}), 0) << c.action;
    EXPECT_EQ(readFile("sudo-args"), pathOf("vantle-log") + "\n" + c.logToolArgs) << c.action;
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, "");
  }
}

// The whole way with the real log tool (the copy built for tests, whose root is a temporary
// folder): on keeps the mode, status shows it, off puts the default back.
TEST_F(LogsPersistTest, TheLogToolKeepsWhatEachActionAsksFor) {
  vantle::testing::ScopedEnvironment root("VANTLE_LOG_ROOT", sandbox.root.c_str());
  useFakes(writeScript("sudo", elevatorBody(pathOf("sudo-args"))), VANTLE_LOG_FOR_TESTS);
  const std::string modeFile = sandbox.root + "/etc/vantle/logging/com.quietforge.Vantle";
  EXPECT_EQ(persist({"on"}), 0) << err;
  EXPECT_TRUE(::access(modeFile.c_str(), F_OK) == 0);
  EXPECT_EQ(persist({"status"}), 0) << err;
  EXPECT_EQ(out, "Mode for 'com.quietforge.Vantle': level:debug,persist:debug\n");
  EXPECT_EQ(persist({"off"}), 0) << err;
  EXPECT_EQ(out, "Debug logs for Vantle are back to the macOS default\n");
  EXPECT_FALSE(::access(modeFile.c_str(), F_OK) == 0);
  EXPECT_EQ(persist({"status"}), 0);
  EXPECT_EQ(out,
            "Mode for 'com.quietforge.Vantle': default (info and above kept, debug dropped)\n");
}

TEST_F(LogsPersistTest, AFailedChangeEndsWithSudosStatusAndSaysSo) {
  struct Case {
    std::string sudoBody;
    std::string logToolBody;
    int status;
  };
  for (const Case& c : {
           Case{"echo 'Sorry, try again.' >&2; exit 1", "", 1},  // the wrong password
           Case{"exec \"$@\"", "exit 3", 3},                     // the log tool's own failure
           Case{"kill -9 $$", "", 137},
       }) {
    useFakes(writeScript("sudo", c.sudoBody), writeScript("vantle-log", c.logToolBody));
    EXPECT_EQ(persist({"on"}), c.status) << c.sudoBody;
    EXPECT_EQ(out, "");
    std::string expected = "Could not change the log settings: sudo exited with status " +
                           std::to_string(c.status) + "\n";
    if (c.status == 1) expected = "Sorry, try again.\n" + expected;
    EXPECT_EQ(err, expected);
  }
}

TEST_F(LogsPersistTest, SudoThatCannotStartEndsWithStatusOne) {
  useFakes(pathOf("no-sudo"), pathOf("vantle-log"));
  EXPECT_EQ(persist({"off"}), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "Could not change the log settings: could not run " + pathOf("no-sudo") +
                     ": No such file or directory\n");
}

TEST_F(LogsPersistTest, AnyOtherActionIsAUsageErrorAndRunsNothing) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"maybe"}, {"ON"}, {}, {"on", "off"}}) {
    useRecordingSudo();
    EXPECT_EQ(persist(words), kUsage) << (words.empty() ? "(none)" : words[0]);
    EXPECT_FALSE(exists("sudo-args"));
  }
}

// Without the seam the command takes the log tool from beside the running program, here the
// test program's folder, where none that may run as root is found.
TEST_F(LogsPersistTest, AnUnsafeOrMissingLogToolFailsBeforeSudoStarts) {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  std::string folder(self, static_cast<size_t>(length));
  folder.resize(folder.rfind('/'));
  try {
    checkedLogTool(folder);
    GTEST_SKIP() << "a log tool that may run as root is beside the tests; the real settings "
                    "are left alone";
  } catch (const SpawnError&) {
  }
  EXPECT_EQ(persist({"on"}), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err.rfind("Could not change the log settings: ", 0), 0u) << err;
  EXPECT_NE(err.find(folder + "/vantle-log"), std::string::npos) << err;
}

}  // namespace
}  // namespace logs_command_test
}  // namespace vantle::logs
