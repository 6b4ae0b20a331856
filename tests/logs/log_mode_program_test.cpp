// `vantle-log`: its words, the mode file it keeps, and the program as the tests build it.
#include "logs/log_mode_program.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "tests/support/run_process.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::logs {
namespace log_mode_program_test {
namespace {

using Verb = LogModeCommand::Verb;

// Tests the program in three layers: parsing words into a LogModeCommand or a text with the
// problem, running config against a folder in a sandbox, and starting the built program as a
// process. The parser tests build the expected command with a helper whose defaults are an empty
// mode, no time and no following. The config tests keep one context and one pair of output streams
// for a whole test, so later steps see the file and the text that earlier ones left.
LogModeCommand command(Verb verb, std::string subsystem, platform::LogMode mode = {},
                       std::string last = "", bool follow = false) {
  return {verb, std::move(subsystem), std::move(mode), std::move(last), follow};
}

TEST(VantleLogWords, ReadsTheConfigVerbsAsTheSystemToolDoes) {
  struct Case {
    std::vector<std::string> words;
    LogModeCommand command;
  };
  // Options may come in any order and as "--mode=x" or "--mode x". A mode that names only the
  // level gets "default" for persist, so "level:info" becomes info and default. A bare show fills
  // in the subsystem and the last hour, while --help leaves the subsystem empty.
  for (const Case& row : std::vector<Case>{
           {{"config", "--subsystem", "com.quietforge.Vantle", "--mode",
             "level:debug,persist:debug"},
            command(Verb::setMode, "com.quietforge.Vantle", {"debug", "debug"})},
           {{"config", "--mode=level:info", "--subsystem=a.b"},
            command(Verb::setMode, "a.b", {"info", "default"})},
           {{"config", "--subsystem", "com.quietforge.Vantle", "--reset"},
            command(Verb::reset, "com.quietforge.Vantle")},
           {{"config", "--status", "--subsystem", "com.quietforge.Vantle"},
            command(Verb::status, "com.quietforge.Vantle")},
           {{"show"}, command(Verb::show, "com.quietforge.Vantle", {}, "1h")},
           {{"show", "--last", "30min", "--subsystem", "x", "-f"},
            command(Verb::show, "x", {}, "30min", true)},
           {{"--help"}, command(Verb::help, "")},
       }) {
    auto parsed = parseLogModeCommand(row.words);
    // The streamed text is evaluated only when the assertion fails, and then the variant holds the
    // string, so this get cannot throw on success.
    ASSERT_TRUE(std::holds_alternative<LogModeCommand>(parsed))
        << row.words[0] << ": " << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<LogModeCommand>(parsed), row.command) << row.words.back();
  }
}

TEST(VantleLogWords, RefusesWhatItDoesNotKnowWithTheReason) {
  struct Case {
    std::vector<std::string> words;
    std::string problem;
  };
  // The subsystem becomes a file name in the mode folder, which is why a slash and ".." are
  // refused. Exactly one of --mode, --reset and --status is required, so none and two give the
  // same message. The time "-1h" is refused because the minus sign is added later, when the
  // journal arguments are built.
  for (const Case& row : std::vector<Case>{
           {{}, "no command given"},
           {{"erase"}, "unknown command: erase"},
           {{"config", "--subsystem", "x", "--mode", "level:loud"}, "not a mode: level:loud"},
           {{"config", "--subsystem", "a/b", "--reset"}, "not a subsystem name: a/b"},
           {{"config", "--subsystem", "..", "--reset"}, "not a subsystem name: .."},
           {{"config", "--reset"}, "config needs --subsystem"},
           {{"config", "--subsystem", "x"}, "config needs one of --mode, --reset and --status"},
           {{"config", "--subsystem", "x", "--reset", "--status"},
            "config needs one of --mode, --reset and --status"},
           {{"config", "--subsystem", "x", "--mode"}, "--mode needs a value"},
           {{"config", "--subsystem", "x", "--reset", "--force"}, "unknown argument: --force"},
           {{"show", "--last", "-1h"}, "not a time: -1h"},
           {{"show", "--subsystem", "../x"}, "not a subsystem name: ../x"},
       }) {
    auto parsed = parseLogModeCommand(row.words);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << row.problem;
    EXPECT_EQ(std::get<std::string>(parsed), row.problem);
  }
}

TEST(VantleLogWords, ShowReadsTheSubsystemsMessagesFromTheJournal) {
  // The time "2h" turns into "--since=-2h", which journalctl reads as two hours ago. The two field
  // matches name different fields, so an entry has to satisfy both of them.
  EXPECT_EQ(journalShowArguments(command(Verb::show, "com.quietforge.Vantle", {}, "2h", true)),
            (std::vector<std::string>{"/usr/bin/journalctl", "--no-pager", "--output=short-precise",
                                      "--since=-2h", "--follow", "SYSLOG_IDENTIFIER=vantle",
                                      "VANTLE_SUBSYSTEM=com.quietforge.Vantle"}));
}

class VantleLogConfigTest : public ::testing::Test {
 protected:
  vantle::testing::Sandbox sandbox;
  // Passing true for asRoot lets the tests change the mode without being root. The folder is not
  // created here, so the command has to make it itself.
  LogModeContext context{sandbox.root + "/etc/vantle/logging", true};
  std::ostringstream out;
  std::ostringstream err;

  // Returns the exit status of one config command. The parse check is an EXPECT because ASSERT
  // cannot be used in a function that returns a value; if parsing fails, the get below throws and
  // ends the test. Output is added to out and err with each call, so a test that compares only the
  // newest text must clear the stream first.
  int config(const std::vector<std::string>& words) {
    auto parsed = parseLogModeCommand(words);
    EXPECT_TRUE(std::holds_alternative<LogModeCommand>(parsed));
    return runLogConfig(std::get<LogModeCommand>(parsed), context, out, err);
  }
  std::string modeFile() const { return context.modeFolder + "/com.quietforge.Vantle"; }
};

TEST_F(VantleLogConfigTest, SetsShowsAndResetsTheMode) {
  // Without a mode file the status is still a success and reports the default.
  EXPECT_EQ(config({"config", "--status", "--subsystem", "com.quietforge.Vantle"}), 0);
  EXPECT_EQ(out.str(),
            "Mode for 'com.quietforge.Vantle': default (info and above kept, debug dropped)\n");
  EXPECT_EQ(config({"config", "--subsystem", "com.quietforge.Vantle", "--mode",
                    "level:debug,persist:debug"}),
            0);
  std::ifstream file(modeFile());
  std::stringstream content;
  content << file.rdbuf();
  // The file holds the mode in the same words as the command line, followed by one newline.
  EXPECT_EQ(content.str(), "level:debug,persist:debug\n");
  struct stat status {};
  ASSERT_EQ(::stat(modeFile().c_str(), &status), 0);
  // The mask removes the file type and keeps the permission bits, including the set-id and sticky
  // bits. With 0644 for the file and 0755 for the folder, other users can read the mode but not
  // change it.
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat(context.modeFolder.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);

  // The first status line is still in the stream and would make the next comparison fail.
  out.str("");
  EXPECT_EQ(config({"config", "--status", "--subsystem", "com.quietforge.Vantle"}), 0);
  EXPECT_EQ(out.str(), "Mode for 'com.quietforge.Vantle': level:debug,persist:debug\n");
  EXPECT_EQ(config({"config", "--subsystem", "com.quietforge.Vantle", "--reset"}), 0);
  // A reset removes the file and does not write a default into it.
  EXPECT_NE(::access(modeFile().c_str(), F_OK), 0);
  // Resetting what is already the default is no failure.
  EXPECT_EQ(config({"config", "--subsystem", "com.quietforge.Vantle", "--reset"}), 0);
  // Nothing clears err in this test, so this covers every command above, including the second
  // reset.
  EXPECT_EQ(err.str(), "");
}

TEST_F(VantleLogConfigTest, OnlyRootMayChangeTheModeAndAnyoneMayReadIt) {
  // Setting and resetting are refused with status 1. Reading the status needs no root and still
  // returns 0.
  context.asRoot = false;
  EXPECT_EQ(config({"config", "--subsystem", "com.quietforge.Vantle", "--mode", "level:debug"}), 1);
  EXPECT_EQ(err.str(), "vantle-log: only root may change the log mode (run it with sudo)\n");
  EXPECT_NE(::access(context.modeFolder.c_str(), F_OK), 0) << "nothing is written";
  EXPECT_EQ(config({"config", "--subsystem", "com.quietforge.Vantle", "--reset"}), 1);
  EXPECT_EQ(config({"config", "--status", "--subsystem", "com.quietforge.Vantle"}), 0);
}

TEST_F(VantleLogConfigTest, AFolderThatCannotBeMadeIsReported) {
  // With a plain file in the place of the etc folder, no folder can be made below it, whatever
  // rights the user running the test has.
  std::ofstream(sandbox.root + "/etc") << "a file where the folder should be";
  EXPECT_EQ(config({"config", "--subsystem", "com.quietforge.Vantle", "--mode", "level:debug"}), 1);
  // rfind with position 0 only matches at the start, so this checks the beginning of the message.
  // The reason after the last colon is left open, as its words depend on the system.
  EXPECT_EQ(err.str().rfind("vantle-log: cannot write " + modeFile() + ": ", 0), 0u) << err.str();
}

// The program itself, as the tests build it (a temporary folder for the system's root).
class VantleLogProgramTest : public ::testing::Test {
 protected:
  vantle::testing::Sandbox sandbox;

  // Starts the program with the given words and returns its status and output. The environment is
  // taken by value because the sandbox root is added to it on each run, which keeps the mode file
  // out of the real system folders.
  vantle::testing::ProcessResult run(const std::vector<std::string>& words,
                                     std::vector<std::string> environment = {}) {
    std::vector<std::string> argv{VANTLE_LOG_FOR_TESTS};
    argv.insert(argv.end(), words.begin(), words.end());
    environment.push_back("VANTLE_LOG_ROOT=" + sandbox.root);
    return vantle::testing::runProcess(argv, sandbox.environment(environment));
  }
};

TEST_F(VantleLogProgramTest, RefusesBadWordsWithItsUsageAndWritesNothing) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"erase"},
           {"config", "--subsystem", "com.quietforge.Vantle", "--mode", "level:loud"},
           {"config", "--subsystem", "../etc", "--mode", "level:debug"},
           {"config", "--subsystem", "a/b", "--reset"},
       }) {
    auto result = run(words);
    // 64 is EX_USAGE from sysexits.h, which keeps wrong words apart from the status 1 of a refused
    // or failed change.
    EXPECT_EQ(result.status, 64) << words.back();
    EXPECT_EQ(result.out, "");
    // The search starts with a newline because the usage has to follow the line with the problem
    // and not replace it.
    EXPECT_NE(result.err.find("\nusage: vantle-log config --subsystem NAME --mode"),
              std::string::npos)
        << result.err;
  }
  // All the runs share one sandbox, so a single check at the end shows that none of them created
  // the folder.
  EXPECT_NE(::access((sandbox.root + "/etc").c_str(), F_OK), 0);
}

TEST_F(VantleLogProgramTest, KeepsTheModeUnderTheRootItIsGiven) {
  auto set = run(
      {"config", "--subsystem", "com.quietforge.Vantle", "--mode", "level:debug,persist:debug"});
  EXPECT_EQ(set.status, 0) << set.err;
  // This is a second process, so the mode can only come from the file that the first one wrote.
  auto status = run({"config", "--status", "--subsystem", "com.quietforge.Vantle"});
  EXPECT_EQ(status.out, "Mode for 'com.quietforge.Vantle': level:debug,persist:debug\n");
  // The variable makes the program act as if it were not run by root, which gives the same refusal
  // whoever runs the tests.
  auto refused =
      run({"config", "--subsystem", "com.quietforge.Vantle", "--reset"}, {"VANTLE_LOG_AS_USER=1"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "vantle-log: only root may change the log mode (run it with sudo)\n");
  // The status is the same as before the refused reset, so the mode file was left in place.
  EXPECT_EQ(run({"config", "--status", "--subsystem", "com.quietforge.Vantle"}).out, status.out);
  auto help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  // Help that was asked for goes to standard output with status 0, while the usage after wrong
  // words goes to standard error.
  EXPECT_EQ(help.out, logModeUsage());
}

}  // namespace
}  // namespace log_mode_program_test
}  // namespace vantle::logs
