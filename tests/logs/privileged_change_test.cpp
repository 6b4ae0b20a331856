// The `vantle_debug_logs` change through a stand-in for pkexec: what the agent is told for each
// way the password dialog and the log tool can end.
#include "logs/privileged_change.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "logs/log_settings.hpp"
#include "tests/logs/fake_programs.hpp"

namespace vantle::logs {
namespace privileged_change_test {
namespace {

class PrivilegedChangeTest : public FakeProgramsTest {
 protected:
  // The text returned, or "thrown: " and the error's message.
  std::string change(const std::string& action) {
    try {
      return changeLogsPrivileged(action);
    } catch (const LogChangeError& error) {
      return std::string("thrown: ") + error.what();
    }
  }

  // pkexec that records its arguments and runs them.
  void useRecordingPkexec(const std::string& logToolBody) {
    useFakes(writeScript("pkexec", elevatorBody(pathOf("pkexec-args"))),
             writeScript("vantle-log", logToolBody));
  }

  // pkexec that ends as `body` says without running the log tool.
  void usePkexec(const std::string& body) {
    useFakes(writeScript("pkexec", body), pathOf("vantle-log"));
  }
};

TEST_F(PrivilegedChangeTest, ASuccessfulChangeReportsWhatChanged) {
  struct Case {
    const char* action;
    std::string logToolArgs;
    std::string text;
  };
  for (const Case& c : {
           Case{"on",
                "config\n--subsystem\ncom.quietforge.Vantle\n--mode\nlevel:debug,persist:debug\n",
                kKeptText},
           Case{"off", "config\n--subsystem\ncom.quietforge.Vantle\n--reset\n",
                kDefaultRestoredText},
           Case{"status", "config\n--status\n--subsystem\ncom.quietforge.Vantle\n",
                "Mode for 'com.quietforge.Vantle': DEBUG\nPersist: DEBUG"},
       }) {
    // The log tool's line ends are CR LF; on and off do not pass its output on.
    useRecordingPkexec(
        "printf '\\r\\n  Mode for '\\''com.quietforge.Vantle'\\'': DEBUG\\r\\nPersist: "
        "DEBUG\\r\\n\\r\\n'; echo 'a warning' >&2");
    EXPECT_EQ(change(c.action), c.text) << c.action;
    EXPECT_EQ(readFile("pkexec-args"), pathOf("vantle-log") + "\n" + c.logToolArgs);
  }
}

TEST_F(PrivilegedChangeTest, StatusLinesEndedByCarriageReturnsComeBackWithLineFeeds) {
  useRecordingPkexec("printf 'one\\rtwo\\r\\rthree\\r'");
  EXPECT_EQ(change("status"), "one\ntwo\n\nthree");
}

TEST_F(PrivilegedChangeTest, EachFailureIsToldInItsOwnWords) {
  struct Case {
    std::string pkexecBody;
    std::string message;
  };
  for (const Case& c : {
           // The user dismissed the password dialog.
           Case{"echo 'Error executing command as another user: Request dismissed' >&2; exit 126",
                "The user cancelled the administrator password dialog. Nothing changed."},
           Case{"exit 126",
                "The user cancelled the administrator password dialog. Nothing changed."},
           // Not authorized, or the log tool failed: its error text, trimmed.
           Case{"echo out; printf '\\n  Error executing command as another user: Not "
                "authorized\\n\\n' "
                ">&2; exit 127",
                "Could not change the log settings: Error executing command as another user: Not "
                "authorized"},
           Case{"echo 'vantle-log: cannot write /etc/vantle/log.conf' >&2; exit 1",
                "Could not change the log settings: vantle-log: cannot write /etc/vantle/log.conf"},
           // Nothing to pass on: the status says what there is to say.
           Case{"echo 'only on standard output'; exit 127",
                "Could not change the log settings: pkexec exited with status 127"},
           Case{"printf ' \\n\\t' >&2; exit 2",
                "Could not change the log settings: pkexec exited with status 2"},
           Case{"printf 'bad \\377 bytes' >&2; exit 4",
                "Could not change the log settings: pkexec exited with status 4"},
           Case{"kill -9 $$", "Could not change the log settings: pkexec exited with status 137"},
       }) {
    usePkexec(c.pkexecBody);
    EXPECT_EQ(change("on"), "thrown: " + c.message) << c.pkexecBody;
  }
}

TEST_F(PrivilegedChangeTest, APkexecThatCannotStartIsReportedWithItsPath) {
  useFakes(pathOf("no-pkexec"), pathOf("vantle-log"));
  EXPECT_EQ(change("off"), "thrown: Could not change the log settings: could not run " +
                               pathOf("no-pkexec") + ": No such file or directory");
}

TEST_F(PrivilegedChangeTest, AnyOtherActionIsRefusedAndRunsNothing) {
  for (const char* action : {"", "maybe", "ON", "status "}) {
    useRecordingPkexec("exit 0");
    EXPECT_EQ(change(action), "thrown: action must be on, off or status") << action;
    EXPECT_FALSE(exists("pkexec-args"));
  }
}

// The MCP server's standard input is its protocol stream: nothing of it may reach pkexec.
TEST_F(PrivilegedChangeTest, PkexecNeverReadsThisProcesssStandardInput) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "{\"jsonrpc\":\"2.0\"}\n", 18), 18);
  ::close(fds[1]);
  const int savedInput = ::dup(STDIN_FILENO);
  ::dup2(fds[0], STDIN_FILENO);
  ::close(fds[0]);
  usePkexec("if read line; then echo \"read $line\" >&2; exit 9; fi; echo 'Mode: DEFAULT'");
  const std::string result = change("status");
  ::dup2(savedInput, STDIN_FILENO);
  ::close(savedInput);
  EXPECT_EQ(result, "Mode: DEFAULT");
}

}  // namespace
}  // namespace privileged_change_test
}  // namespace vantle::logs
